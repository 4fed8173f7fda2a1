// The check of a note or folder name the user types: the first offending character, then the
// name's ending, then the names Windows keeps for itself. Answers the message, or none.

const refusedCharacters: Record<string, string> = {
  "\\": "a backslash",
  "/": "a slash",
  ":": "a colon",
  "*": "an asterisk",
  "?": "a question mark",
  '"': "a double quote",
  "<": "a less-than sign",
  ">": "a greater-than sign",
  "|": "a vertical bar",
};

const reservedStem = /^(con|prn|aux|nul|conin\$|conout\$|com[0-9¹²³]|lpt[0-9¹²³])$/i;

// The text of a name before its first dot, trailing spaces removed, when Windows keeps that name
// for itself (in any case); else none.
export function windowsReservedStem(name: string): string | undefined {
  const stem = name.split(".")[0].replace(/ +$/, "");
  return reservedStem.test(stem) ? stem : undefined;
}

export function nameProblem(name: string): string | undefined {
  for (const character of name) {
    const code = character.codePointAt(0)!;
    if (code <= 0x1f || code === 0x7f) return "A name can't contain a control character.";
    const words = refusedCharacters[character];
    if (words) return `A name can't contain ${words} (${character}).`;
  }
  if (name.endsWith(".")) return "A name can't end with a dot.";
  if (name.endsWith(" ")) return "A name can't end with a space.";
  const stem = windowsReservedStem(name);
  if (stem !== undefined) return `"${stem}" is a name Windows keeps for itself.`;
  return undefined;
}

/**
 * The wiki-link targets of a note's text, found as the host's parser finds them (outside fenced
 * code and code spans), and the text with the targets that named a renamed note pointed at its
 * new name.
 */

/** One link's target as written: the text between `[[` and its `#`, `|` or `]]`, and where it stands. */
export interface WrittenTarget {
  from: number;
  to: number;
  target: string;
}

const LINK = /\[\[([^[\]\n]{1,1000})\]\]/g;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/** The ranges of fenced code blocks and code spans, which hold no links. */
function codeRanges(text: string): [number, number][] {
  const ranges: [number, number][] = [];
  let fence: { mark: string; from: number } | null = null;
  let at = 0;
  for (const line of text.split("\n")) {
    const opened = FENCE.exec(line);
    if (fence === null && opened !== null) fence = { mark: opened[1], from: at };
    else if (
      fence !== null &&
      opened !== null &&
      opened[1][0] === fence.mark[0] &&
      opened[1].length >= fence.mark.length
    ) {
      ranges.push([fence.from, at + line.length]);
      fence = null;
    }
    at += line.length + 1;
  }
  if (fence !== null) ranges.push([fence.from, text.length]);
  const ticks = /`+/g;
  for (let m = ticks.exec(text); m !== null; m = ticks.exec(text)) {
    if (ranges.some(([a, b]) => m!.index >= a && m!.index < b)) continue;
    const close = text.indexOf(m[0], m.index + m[0].length);
    if (close < 0) continue;
    // A longer run of backticks does not close the span.
    let end = close;
    while (text[end + m[0].length] === "`") end = text.indexOf(m[0], end + m[0].length + 1);
    if (end < 0) continue;
    ranges.push([m.index, end + m[0].length]);
    ticks.lastIndex = end + m[0].length;
  }
  return ranges;
}

/** Every wiki-link target of `text` outside code, in text order (embeds included). */
export function writtenTargets(text: string): WrittenTarget[] {
  const code = codeRanges(text);
  const found: WrittenTarget[] = [];
  for (const m of text.matchAll(LINK)) {
    if (code.some(([a, b]) => m.index >= a && m.index < b)) continue;
    const inner = m[1];
    let cut = inner.search(/[#|]/);
    if (cut < 0) cut = inner.length;
    // In a table a link's bar is written `\|`: the backslash is no part of the target.
    if (inner[cut] === "|" && inner[cut - 1] === "\\") cut -= 1;
    const target = inner.slice(0, cut);
    if (target.trim() === "") continue;
    const from = m.index + 2;
    found.push({ from, to: from + cut, target });
  }
  return found;
}

const fold = (name: string) => name.trim().normalize("NFC").toLowerCase();

const stemOf = (path: string) => {
  const name = path.slice(path.lastIndexOf("/") + 1);
  return name.replace(/\.md$/i, "");
};

/**
 * The targets to try, best first, for a link written `target` that reached the note at `from`, now
 * at `to`: the target as written with its last part the new name (keeping the folders written
 * before it, a written ".md" and the spaces around it), then the new path's trailing parts, shortest
 * first. Empty when the written name is not the note's file name (a link by title or former path).
 */
export function retargetChoices(target: string, from: string, to: string): string[] {
  const lead = target.slice(0, target.length - target.trimStart().length);
  const trail = target.slice(target.trimEnd().length);
  const body = target.trim();
  const name = body.slice(body.lastIndexOf("/") + 1);
  const extension = /\.md$/i.test(name) ? name.slice(-3) : "";
  if (fold(name.slice(0, name.length - extension.length)) !== fold(stemOf(from))) return [];
  const folders = body.slice(0, body.length - name.length);
  const parts = to.replace(/\.md$/i, "").split("/");
  const choices = [folders + stemOf(to) + extension];
  for (let n = 1; n <= parts.length; n++) choices.push(parts.slice(-n).join("/") + extension);
  return [...new Set(choices)].map((choice) => lead + choice + trail);
}

/**
 * The first of `choices` that `reaches` (does the link resolve to the renamed note?), else the
 * last, the note's whole path, which only that note has. Null when there is no choice.
 */
export async function chooseTarget(
  choices: readonly string[],
  reaches: (target: string) => Promise<boolean>,
): Promise<string | null> {
  for (const choice of choices) if (await reaches(choice)) return choice;
  return choices.at(-1) ?? null;
}

/**
 * `text` with each link target that `targets` maps (targets as written that reached a renamed
 * note) replaced by what it maps to, keeping what follows the target (heading, shown text).
 * Answers null when nothing changed.
 */
export function retargetLinks(text: string, targets: ReadonlyMap<string, string>): string | null {
  let out = "";
  let last = 0;
  let changed = false;
  for (const link of writtenTargets(text)) {
    const next = targets.get(link.target);
    if (next === undefined || next === link.target) continue;
    out += text.slice(last, link.from) + next;
    last = link.to;
    changed = true;
  }
  return changed ? out + text.slice(last) : null;
}

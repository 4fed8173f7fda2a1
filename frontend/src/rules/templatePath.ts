// The rule for the paths a template may write, the case-folded key that tells two paths that are
// one file on the user's disk, and the test for a file that another path needs as a folder.
// Lengths are counted in UTF-16 units, as the page's strings count them.

import { windowsReservedStem } from "./nameProblem";

const obsidianFiles = new Set(["app.json", "templates.json", "daily-notes.json"]);

// U+0000 to U+001F and U+007F.
export function hasControlCharacter(text: string): boolean {
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code <= 0x1f || code === 0x7f) return true;
  }
  return false;
}

function segmentProblem(segment: string, first: boolean): string | undefined {
  if (segment === "") return "empty segment";
  if (segment === "." || segment === "..") return "dot segment";
  if (segment.startsWith(".") && !(first && segment === ".obsidian")) return "hidden segment";
  if (segment.endsWith(".") || segment.endsWith(" ")) return "segment ends with a dot or a space";
  if (windowsReservedStem(segment) !== undefined) return "reserved name";
  return undefined;
}

export function templatePathProblem(path: unknown): string | undefined {
  if (typeof path !== "string" || path === "") return "empty path";
  if (path.length > 240) return "path too long";
  if (hasControlCharacter(path)) return "control character in path";
  if (path.includes("\\")) return "backslash in path";
  if (path.includes(":")) return "colon in path";
  if (/[<>?*"|]/.test(path)) return "a character Windows refuses in a name";
  if (path.startsWith("/")) return "absolute path";
  const segments = path.split("/");
  if (segments.length > 8) return "path too deep";
  for (let i = 0; i < segments.length; i += 1) {
    const problem = segmentProblem(segments[i], i === 0);
    if (problem) return problem;
  }
  if (segments[0] === ".obsidian") {
    return segments.length === 2 && obsidianFiles.has(segments[1])
      ? undefined
      : "only app.json, templates.json, daily-notes.json directly under .obsidian/";
  }
  return segments[segments.length - 1].toLowerCase().endsWith(".md") ? undefined : "not a markdown note";
}

export function pathFoldKey(path: string): string {
  return path.normalize("NFC").toUpperCase().toLowerCase().normalize("NFC");
}

// None, or [a path, a later path that uses it as a folder] (either may come first in the list).
export function fileFolderClash(paths: string[]): [string, string] | undefined {
  const firstOfKey = new Map<string, string>();
  for (const path of paths) {
    const key = pathFoldKey(path);
    if (!firstOfKey.has(key)) firstOfKey.set(key, path);
  }
  for (const path of paths) {
    const segments = path.split("/");
    for (let end = 1; end < segments.length; end += 1) {
      const file = firstOfKey.get(pathFoldKey(segments.slice(0, end).join("/")));
      if (file !== undefined) return [file, path];
    }
  }
  return undefined;
}

/**
 * Which channel-relative paths the inbound pass may create, move or delete on disk: nothing
 * outside the channel, nothing hidden, nothing in the program's own or a build tool's folders.
 */
import { fileKindOf, type FileTypeList } from "../native/fileTypes";

const BARRED_SEGMENTS = new Set([
  ".context",
  ".git",
  "node_modules",
  "dist",
  "build",
  "target",
  "vendor",
  "__pycache__",
  "venv",
]);
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f]/;

const segmentSafe = (segment: string): boolean =>
  segment !== "" &&
  segment !== "." &&
  segment !== ".." &&
  !segment.startsWith(".") &&
  !BARRED_SEGMENTS.has(segment) &&
  segment.length <= 255;

/** True for a path the pass may touch: short, relative, no backslash or control character, every segment plain. */
export function isSafePath(path: string): boolean {
  if (path === "" || path.length > 1024 || path.startsWith("/") || path.includes("\\") || CONTROL.test(path))
    return false;
  return path.split("/").every(segmentSafe);
}

/**
 * True for a text note's path the pass may touch; a file name beginning with "." is allowed when its
 * folder is safe (or it is at the top) and the name is at most 255 UTF-8 bytes.
 */
export function isSafeNotePath(path: string, fileTypes: FileTypeList): boolean {
  if (fileKindOf(fileTypes, path) !== "text") return false;
  if (isSafePath(path)) return true;
  const cut = path.lastIndexOf("/");
  const name = path.slice(cut + 1);
  const folder = cut < 0 ? "" : path.slice(0, cut);
  if (!name.startsWith(".") || name === "." || name === ".." || BARRED_SEGMENTS.has(name)) return false;
  if (new TextEncoder().encode(name).length > 255 || name.includes("\\") || CONTROL.test(name)) return false;
  return folder === "" || isSafePath(folder);
}

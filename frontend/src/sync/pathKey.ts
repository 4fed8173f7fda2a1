/** Beyond ASCII: only such a path can change under NFC. */
const BEYOND_ASCII = /[^\u0000-\u007f]/; // eslint-disable-line no-control-regex

/** The key paths are compared by: NFC, lower-cased, so that two spellings of one name match. */
export const pathKey = (path: string): string => (BEYOND_ASCII.test(path) ? path.normalize("NFC") : path).toLowerCase();

/** `path` rebased from under `from` to under `to` (compared by key), or null when it is not at or under `from`. */
export function rebasePath(path: string, from: string, to: string): string | null {
  const p = pathKey(path);
  const f = pathKey(from);
  if (p === f) return to;
  if (p.startsWith(`${f}/`)) return `${to}${path.slice(from.length)}`;
  return null;
}

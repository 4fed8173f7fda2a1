/** Beyond ASCII: only such a path can change under NFC. */
const BEYOND_ASCII = /[^\u0000-\u007f]/; // eslint-disable-line no-control-regex

/** The key paths are compared by: NFC, lower-cased, so that two spellings of one name match. */
export const pathKey = (path: string): string => (BEYOND_ASCII.test(path) ? path.normalize("NFC") : path).toLowerCase();

/**
 * `path` rebased from under `from` to under `to` (compared by key), or null when it is not at or under `from`.
 * The rest is cut from `path` after as many names as `from` has: the two may spell the prefix with different
 * lengths (composed or decomposed accents, case), and keying keeps every slash where it was.
 */
export function rebasePath(path: string, from: string, to: string): string | null {
  const p = pathKey(path);
  const f = pathKey(from);
  if (p === f) return to;
  if (!p.startsWith(`${f}/`)) return null;
  let end = path.indexOf("/");
  for (let i = f.indexOf("/"); i !== -1; i = f.indexOf("/", i + 1)) end = path.indexOf("/", end + 1);
  return `${to}${path.slice(end)}`;
}

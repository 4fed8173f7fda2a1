/** Beyond ASCII: only such a path can change under NFC. */
const BEYOND_ASCII = /[^\u0000-\u007f]/; // eslint-disable-line no-control-regex

/** The key paths are compared by: NFC, lower-cased, so that two spellings of one name match. */
export const pathKey = (path: string): string => (BEYOND_ASCII.test(path) ? path.normalize("NFC") : path).toLowerCase();

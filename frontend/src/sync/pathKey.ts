/** The key paths are compared by: NFC, lower-cased, so that two spellings of one name match. */
export const pathKey = (path: string): string => path.normalize("NFC").toLowerCase();

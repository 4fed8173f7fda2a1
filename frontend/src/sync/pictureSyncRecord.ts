/**
 * The channel's picture sync record, `.context/picture-sync.json`: which file at which path with
 * which hash is agreed with the server for each server picture id. Anything unreadable reads as an
 * empty record, so nothing is presumed agreed.
 */

export interface AgreedPicture {
  path: string;
  /** Lower-case hex SHA-256 of the agreed content. */
  sha256: string;
  size?: number;
  mtimeMs?: number;
}

export interface PictureSyncRecord {
  version: 1;
  /** Server picture id → what is agreed of it. */
  pictures: Record<string, AgreedPicture>;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The record in `text`; {version 1, pictures {}} for a missing, broken or other-version one. */
export function readPictureSyncRecord(text: string | null): PictureSyncRecord {
  const empty: PictureSyncRecord = { version: 1, pictures: {} };
  if (text === null) return empty;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return empty;
  }
  if (!isObject(value) || value.version !== 1 || !isObject(value.pictures)) return empty;
  for (const [id, entry] of Object.entries(value.pictures)) {
    if (!isObject(entry) || typeof entry.path !== "string" || typeof entry.sha256 !== "string") continue;
    const agreed: AgreedPicture = { path: entry.path, sha256: entry.sha256.toLowerCase() };
    if (typeof entry.size === "number") agreed.size = entry.size;
    if (typeof entry.mtimeMs === "number") agreed.mtimeMs = entry.mtimeMs;
    empty.pictures[id] = agreed;
  }
  return empty;
}

/** The record as compact JSON. */
export function pictureSyncRecordText(record: PictureSyncRecord): string {
  return JSON.stringify({ version: 1, pictures: record.pictures });
}

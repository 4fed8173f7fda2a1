/**
 * One picture sync pass's working state (`Pass`: the record, the disk by path key, the names taken,
 * what is dealt with and what is still to send) and what it did (`PassCounts`), with the small
 * steps that read or change the pass alone: a picture agreed, the new files, an unreadable path.
 * Calls only `pathKey`.
 */
import { pathKey } from "./pathKey";
import type { CensusFile } from "./pictureSyncDeps";
import type { AgreedPicture, PictureSyncRecord } from "./pictureSyncRecord";

/** What a pass did, by kind. */
export interface PassCounts {
  uploaded: number;
  downloaded: number;
  removed: number;
  deletedOnServer: number;
  movedOnServer: number;
  conflicts: number;
  copies: number;
  kept: number;
  refused: number;
  held: number;
  waiting: number;
  tooBig: number;
  overCap: number;
  storageFull: number;
}

/** A pass's counts before it did anything. */
export const zeroCounts = (): PassCounts => ({
  uploaded: 0,
  downloaded: 0,
  removed: 0,
  deletedOnServer: 0,
  movedOnServer: 0,
  conflicts: 0,
  copies: 0,
  kept: 0,
  refused: 0,
  held: 0,
  waiting: 0,
  tooBig: 0,
  overCap: 0,
  storageFull: 0,
});

/** A path's folder ("" at the top level). */
export const parentOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");
/** A path's last name. */
export const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** One pass's working state. */
export interface Pass {
  counts: PassCounts;
  record: PictureSyncRecord;
  /** Disk files by path key. */
  disk: Map<string, CensusFile>;
  tooBig: Set<string>;
  unreadable: string[];
  /** Every path key seen this pass: copies are named clear of them. */
  taken: Set<string>;
  /** Path keys of disk files that are dealt with (not new pictures). */
  handled: Set<string>;
  copies: { path: string; copy: string }[];
  deletions: { id: string; path: string; sha: string }[];
  deferred: { oldId: string; oldSha: string; path: string }[];
  overCap: string[];
  storageMessage: string | null;
  label: string | null;
}

export function agree(pass: Pass, id: string, path: string, sha256: string): void {
  const file = pass.disk.get(pathKey(path));
  const entry: AgreedPicture = { path, sha256 };
  if (file && file.sha256 === sha256) Object.assign(entry, { size: file.size, mtimeMs: file.mtimeMs });
  pass.record.pictures[id] = entry;
  pass.handled.add(pathKey(path));
}

/** New unrecorded files on disk, not dealt with this pass. */
export function newFiles(pass: Pass): CensusFile[] {
  const recorded = new Set(Object.values(pass.record.pictures).map((r) => pathKey(r.path)));
  return [...pass.disk.values()].filter((f) => !pass.handled.has(pathKey(f.path)) && !recorded.has(pathKey(f.path)));
}

export function unreadableAt(path: string, pass: Pass): boolean {
  const key = pathKey(path);
  return pass.unreadable.some((u) => (u.endsWith("/") ? key.startsWith(pathKey(u)) : key === pathKey(u)));
}

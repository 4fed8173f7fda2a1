/**
 * What the steps of one channel's picture sync share from pass to pass (`PictureSyncContext`): its
 * deps, the files the server refused and why, the storage hold, what its listeners were told, and
 * the word that the server changed while a pass brings pictures down. Also the listener guard every
 * step tells through. Calls only the deps' clock.
 */
import { pathKey } from "./pathKey";
import type { PictureSyncDeps } from "./pictureSyncDeps";
import type { RefusedPicture } from "./pictureSyncRefused";

const STORAGE_HOLD_MS = 600_000;

/** What one channel's picture sync keeps between its passes. */
export interface PictureSyncContext {
  readonly deps: PictureSyncDeps;
  /** Files refused with 403, by path key and hash: tried again once access changes. */
  readonly refused: Set<string>;
  /** New files whose name the server holds for another picture, by path key and hash. */
  readonly nameTaken: Set<string>;
  /** Files refused for their contents, for being empty or for storage, by path key. */
  readonly refusedContents: Map<string, RefusedPicture & { sha256: string }>;
  lastRefusedTold: string;
  readonly toldTooLarge: Set<string>;
  copiesHeldTold: boolean;
  readonly toldStuckMoves: Set<string>;
  storageFullAt: number | null;
  serverChangedSinceList: boolean; // the channel said it changed after the last list began
  wakeArrivals: (() => void) | null; // set while a pass brings pictures down
}

/** A fresh context for a channel's picture sync. */
export function pictureSyncContext(deps: PictureSyncDeps): PictureSyncContext {
  return {
    deps,
    refused: new Set<string>(),
    nameTaken: new Set<string>(),
    refusedContents: new Map<string, RefusedPicture & { sha256: string }>(),
    lastRefusedTold: "[]",
    toldTooLarge: new Set<string>(),
    copiesHeldTold: false,
    toldStuckMoves: new Set<string>(),
    storageFullAt: null,
    serverChangedSinceList: false,
    wakeArrivals: null,
  };
}

export const refusalKey = (path: string, sha: string) => `${pathKey(path)}\n${sha}`;

export function nowOf(c: PictureSyncContext): number {
  return c.deps.now?.() ?? Date.now();
}

export function storageHeld(c: PictureSyncContext): boolean {
  if (c.storageFullAt === null) return false;
  if (nowOf(c) - c.storageFullAt < STORAGE_HOLD_MS) return true;
  c.storageFullAt = null;
  return false;
}

/** The files the server refused for their contents or for storage, sorted by path. */
export function refusedFiles(c: PictureSyncContext): RefusedPicture[] {
  return [...c.refusedContents.values()]
    .map(({ path, reason }) => ({ path, reason }))
    .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

export function listen(which: string, call: () => void): void {
  try {
    call();
  } catch (error) {
    console.warn(`[pictures] the ${which} listener threw`, error);
  }
}

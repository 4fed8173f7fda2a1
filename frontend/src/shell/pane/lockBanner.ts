/** The lock banner's reason, chosen from the pane's flags, and its texts. */

export type LockReason = "locked" | "no-access" | "view-only" | "unreachable" | "arriving";

/** The pane's flags the banner is chosen from. */
export interface LockFlags {
  readOnly: boolean;
  viewOnly: boolean;
  /** A folder lock other than the whole-channel kind applies to the note. */
  folderLocked: boolean;
  refused: boolean;
  awaitingFirstSync: boolean;
  unreachable: boolean;
}

/** The reason to show, or null for no banner. */
export function lockReason(f: LockFlags): LockReason | null {
  if ((f.readOnly || f.viewOnly) && f.folderLocked) return "locked";
  if (f.refused) return "no-access";
  if (f.readOnly || f.viewOnly) return "view-only";
  if (f.awaitingFirstSync && f.unreachable) return "unreachable";
  if (f.awaitingFirstSync) return "arriving";
  return null;
}

/** Each reason's title and sub-line. */
export const LOCK_TEXTS: Record<LockReason, { title: string; sub: string }> = {
  locked: { title: "This note is locked", sub: "You can read it, but your changes won’t be saved or synced." },
  "no-access": {
    title: "No access to this note",
    sub: "You no longer have access to this note in the channel. Your copy is kept in the folder on this computer.",
  },
  "view-only": { title: "View-only access", sub: "You can read this note, but you can’t edit it." },
  unreachable: {
    title: "Can’t reach the channel",
    sub: "This note hasn’t synced to this computer yet. You can edit it once Tavlen is back online.",
  },
  arriving: {
    title: "Still arriving",
    sub: "This note is syncing from the channel for the first time. You can edit it once it’s here.",
  },
};

/** The banner's extra class. */
export const lockClass = (reason: LockReason) =>
  reason === "locked" ? "locked" : reason === "view-only" ? "viewonly" : "viewonly arriving";

/** A folder lock of the store's lock map. */
interface FolderLock {
  folder: string;
  /** "channel" for a lock of the whole channel. */
  kind?: string;
  id?: string;
}

const asLocks = (locks: unknown): FolderLock[] =>
  Array.isArray(locks) ? locks.filter((l): l is FolderLock => typeof l?.folder === "string") : [];

/**
 * The lock that applies to `path`: a lock of a folder at or above it (the whole channel for the
 * kind "channel" or the folder ""), unless a lift for the signed-in user names that lock.
 */
export function lockOf(
  locks: unknown,
  lifts: readonly unknown[],
  userId: string | null,
  path: string,
): FolderLock | null {
  const lifted = (lock: FolderLock) =>
    lifts.some((l) => {
      const lift = l as { lockId?: string; folder?: string; userId?: string };
      return (
        (lift.userId === undefined || lift.userId === userId) &&
        (lift.lockId === lock.id || lift.folder === lock.folder)
      );
    });
  for (const lock of asLocks(locks)) {
    const whole = lock.kind === "channel" || lock.folder === "";
    const under = whole || path === lock.folder || path.startsWith(`${lock.folder}/`);
    if (under && !lifted(lock)) return lock;
  }
  return null;
}

/** Whether a lock is of the whole channel. */
export const wholeChannel = (lock: FolderLock) => lock.kind === "channel" || lock.folder === "";

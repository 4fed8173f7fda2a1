/**
 * Closing the channel on screen: sync off, the note closed, no folder open, the sync waiters
 * released; at once, or for a given folder once its config writes have settled. May call only the
 * folder work it is given.
 */
import type { FolderWork } from "./folderWork";

/** Closes the channel on screen: sync off, note closed, nothing open. */
export function closeOnScreen(w: FolderWork): void {
  const { set, get } = w;
  w.disableSync();
  get().closeNote();
  get().setVault(null);
  set({ syncEnabled: false, syncStarting: false });
  w.releaseWaiters();
}

/** Closes the channel on screen when it is the folder at `path`, after flushing and settling writes. */
export async function closeIfOnScreen(w: FolderWork, path: string): Promise<boolean> {
  if (w.get().vault?.path !== path) return false;
  await w.screenSync.registry()?.configWritesSettled();
  w.disableSync();
  w.get().closeNote();
  w.get().setVault(null);
  w.set({ syncEnabled: false, syncStarting: false });
  w.releaseWaiters();
  return true;
}

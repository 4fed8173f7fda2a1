/**
 * The store's sync commands over the screen sync manager: Sync now for the channel on screen, and
 * resetting one note's history to its file's text. Both refuse with a one-line error when the
 * channel on screen does not sync, and change nothing then.
 */

export interface SyncCommandActions {
  /** Runs a sync pass of the channel on screen. */
  syncNow(): Promise<void>;
  /** Discards the note's edit history here and on the server, keeping its text; answers the bytes freed. */
  resetNoteHistory(docId: string): Promise<{ bytesFreed: number }>;
}

/** The part of the screen sync manager the commands use. */
export interface SyncCommandSync {
  isEnabled(): boolean;
  retrySync?(): void;
  resetNoteHistory?(docId: string): Promise<{ bytesFreed: number }>;
}

const NOT_SYNCING = "sync is not enabled for this channel";

export function syncCommandActions(ctx: { screenSync: SyncCommandSync }): SyncCommandActions {
  const { screenSync } = ctx;
  const syncing = () => screenSync.isEnabled();
  return {
    async syncNow() {
      if (!syncing() || screenSync.retrySync === undefined) throw new Error(NOT_SYNCING);
      screenSync.retrySync();
    },
    async resetNoteHistory(docId) {
      if (!syncing() || screenSync.resetNoteHistory === undefined) throw new Error(NOT_SYNCING);
      return screenSync.resetNoteHistory(docId);
    },
  };
}

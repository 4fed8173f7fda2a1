/**
 * The store's sync commands over the screen sync manager: Sync now for the channel on screen,
 * resetting one note's history to its file's text, sending one note again, and registering a note
 * with the server again. Each refuses with a one-line error when the channel on screen does not
 * sync, and changes nothing then.
 */
import { getNoteMeta } from "../native/commands";
import type { VaultGuard } from "../native/guard";
import type { SyncFailures } from "../sync/channelSyncSession";

export interface SyncCommandActions {
  /** Runs a sync pass of the channel on screen. */
  syncNow(): Promise<void>;
  /** Discards the note's edit history here and on the server, keeping its text; answers the bytes freed. */
  resetNoteHistory(docId: string): Promise<{ bytesFreed: number }>;
  /** Sends one note of the channel on screen again, even one that failed for good. */
  retryDoc(docId: string): Promise<void>;
  /**
   * Registers the note at `path` with the server again (its title, else its file name, and its
   * id from the index), then sends its content; rejects with the registry's reason when it refuses.
   */
  reregisterNote(path: string, guard?: VaultGuard): Promise<string>;
}

/** The part of the screen sync manager the commands use. */
export interface SyncCommandSync {
  isEnabled(): boolean;
  retrySync?(): void;
  resetNoteHistory?(docId: string): Promise<{ bytesFreed: number }>;
  retryDoc?(docId: string): void;
  syncFailures?(): SyncFailures;
  /** The on-screen registry; one without `registerNote` cannot register. */
  registry?(): unknown;
}

interface Registering {
  registerNote(path: string, title: string, localId: string | null): Promise<string | null>;
  /** Lets a note go entirely, so that its path registers as a note again. */
  forgetNote?(docId: string): void;
}

const canRegister = (registry: unknown): registry is Registering =>
  typeof (registry as Partial<Registering> | null)?.registerNote === "function";

const NOT_SYNCING = "sync is not enabled for this channel";
const NOT_RECONCILED = "the channel isn't reconciled with the server yet. Try again once the connection is back.";

const fileTitle = (path: string) => (path.split("/").pop() ?? path).replace(/\.md$/i, "");

export function syncCommandActions(ctx: { screenSync: SyncCommandSync }): SyncCommandActions {
  const { screenSync } = ctx;
  const syncing = () => screenSync.isEnabled();
  const registryFailures = () => screenSync.syncFailures?.().registry ?? [];
  return {
    async syncNow() {
      if (!syncing() || screenSync.retrySync === undefined) throw new Error(NOT_SYNCING);
      screenSync.retrySync();
    },
    async resetNoteHistory(docId) {
      if (!syncing() || screenSync.resetNoteHistory === undefined) throw new Error(NOT_SYNCING);
      return screenSync.resetNoteHistory(docId);
    },
    async retryDoc(docId) {
      if (!syncing() || screenSync.retryDoc === undefined) throw new Error(NOT_SYNCING);
      screenSync.retryDoc(docId);
    },
    async reregisterNote(path, guard) {
      const registry = syncing() ? screenSync.registry?.() : null;
      if (!canRegister(registry)) throw new Error(NOT_SYNCING);
      const meta = ((await getNoteMeta(path, guard)) ?? {}) as { title?: unknown; id?: unknown };
      const title = typeof meta.title === "string" && meta.title.trim() !== "" ? meta.title : fileTitle(path);
      const localId = typeof meta.id === "string" && meta.id !== "" ? meta.id : null;
      const before = new Set(registryFailures());
      // A note the server deleted while this computer kept it is still mapped here: it is let go
      // first, so that the path registers as a note again instead of answering the dead mapping.
      const stale = registryFailures().find((f) => f.kind === "orphan" && f.path === path)?.docId;
      if (stale) registry.forgetNote?.(stale);
      const docId = await registry.registerNote(path, title, localId);
      if (docId === null) {
        const fresh = registryFailures().filter((f) => f.path === path && !before.has(f));
        const reason = fresh[fresh.length - 1]?.reason ?? NOT_RECONCILED;
        throw new Error(`This note couldn't be registered: ${reason}.`.replace(/\.\.$/, "."));
      }
      screenSync.retryDoc?.(docId);
      return docId;
    },
  };
}

/**
 * The notes' documents a rejoin folds the folder's files into, through a document store of the
 * channel on screen: each note is loaded without seeding from its file, its file is merged into
 * it, the result is stored and the note is unloaded. The note open in the editor is merged through
 * its own bridge, the one writer of its document.
 */
import { NoteBridge } from "../bridge/noteBridge";
import { bridgeIo } from "../bridge/standardIo";
import type { BridgeIo } from "../bridge/bridgeIo";
import { getNoteMeta } from "../native/commands";
import type { VaultDocStore } from "../sync/vaultDocStore";
import type { OpenVault } from "./appStateTypes";
import type { RejoinDocs } from "./rejoining";

/** The part of the editor's bridge a rejoin uses. */
export interface OpenNoteBridge {
  ingestNow(): Promise<boolean>;
  /** Whether the last read of the file failed. */
  lastIngestUnreadable?(): boolean;
  whenPersisted(): Promise<void>;
}

export interface PageRejoinParts {
  /** The bridge of the note open in the editor, or null. */
  openBridge(): OpenNoteBridge | null;
}

/** Rejoin folding through the page's document store and the editor's bridge. */
export function pageRejoinDocs(parts: PageRejoinParts): RejoinDocs {
  let current: { key: string; epoch: number; store: VaultDocStore<BridgeIo> } | null = null;

  /**
   * The document store of this channel's current opening; a former one is ended. The store's
   * code loads with the first rejoin, as the sync engine's does.
   */
  const storeOf = async (vault: OpenVault): Promise<VaultDocStore<BridgeIo>> => {
    const { VaultDocStore } = await import("../sync/vaultDocStore");
    if (current?.key === vault.key && current.epoch === vault.epoch) return current.store;
    void current?.store.destroyAll().catch(() => undefined);
    const store = new VaultDocStore<BridgeIo>({
      io: bridgeIo({ epoch: vault.epoch, vault: vault.key }),
      openBridge: NoteBridge.open,
      // Nothing arrives from a server while rejoining: no update is ever parked here.
      resolvePath: () => null,
      log: (message, error) => console.warn(`[vault] ${message}`, error),
    });
    current = { key: vault.key, epoch: vault.epoch, store };
    return store;
  };

  const merged = async (bridge: OpenNoteBridge, path: string): Promise<void> => {
    await bridge.ingestNow();
    if (bridge.lastIngestUnreadable?.() === true) throw new Error(`${path} could not be read`);
    await bridge.whenPersisted();
  };

  return {
    async ingestOpenNote(path) {
      const bridge = parts.openBridge();
      if (bridge !== null) await merged(bridge, path ?? "the open note");
    },
    async foldNote(path, vault) {
      const guard = { epoch: vault.epoch, vault: vault.key };
      const meta = (await getNoteMeta(path, guard)) as { id?: unknown } | null;
      // A note the index has no id for has no document yet: the channel takes it as a new note.
      if (meta === null || typeof meta.id !== "string" || meta.id === "") return;
      const store = await storeOf(vault);
      const bridge = await store.promote(meta.id, path, { seedFromFile: false, markRecent: false });
      try {
        await merged(bridge, path);
      } finally {
        await store.release(meta.id);
      }
    },
  };
}

/**
 * A synced channel's folder as its sync session uses it, over the host's commands for one open
 * channel (its vault guard). Every write goes through the session's disk gate, so nothing is
 * written once the session stopped.
 */
import * as Y from "yjs";
import {
  clearYjsDoc,
  diskDeleteSignature,
  getNoteMeta,
  loadYjsState,
  noteExists,
  noteHashes,
  readNote,
  rebindNoteId,
  writeNoteIfMissing,
  writeTrashCopy,
} from "../native/commands";
import type { VaultGuard } from "../native/guard";
import type { ChannelGate } from "./channelGate";
import type { DiskDeleteSignature } from "./closedDeletes";
import type { SessionDisk } from "./sessionParts";

export interface ChannelDiskOptions {
  guard: VaultGuard;
  gate: ChannelGate;
  /** The text of a note held live in this page (the editor's or a resident document's); undefined when none is. */
  liveText?(docId: string): string | undefined;
  /** A note's updates from the channel not yet in its history (their apply waits). */
  waitingUpdates?(docId: string): Uint8Array[];
  /** Opens a folder of the channel in the file manager (the host has no command for it here). */
  reveal?(path: string): void;
}

const asSignature = (v: unknown): DiskDeleteSignature => {
  const r = (v ?? {}) as Partial<DiskDeleteSignature>;
  return {
    volumeMounted: r.volumeMounted === true,
    rootReadable: r.rootReadable === true,
    contextPresent: r.contextPresent === true,
    gitHead: typeof r.gitHead === "string" ? r.gitHead : null,
    evicted: Array.isArray(r.evicted) ? r.evicted.filter((p): p is string => typeof p === "string") : [],
  };
};

/** The text a document made of `updates`, in order, holds. */
function textOf(updates: Uint8Array[]): string {
  const doc = new Y.Doc();
  try {
    for (const update of updates) Y.applyUpdate(doc, update);
    return doc.getText("content").toString();
  } finally {
    doc.destroy();
  }
}

/** The text of a note's stored history and the `waiting` updates; null when it has neither. */
async function storedText(docId: string, guard: VaultGuard, waiting: Uint8Array[] = []): Promise<string | null> {
  const state = await loadYjsState(docId, guard);
  if (!state.snapshot && state.updates.length === 0 && waiting.length === 0) return null;
  return textOf([...(state.snapshot ? [state.snapshot] : []), ...state.updates, ...waiting]);
}

/** The text of a note's stored disk replica (what its file last held); null when it has none. */
async function replicaText(docId: string, guard: VaultGuard): Promise<string | null> {
  const { diskReplica } = await loadYjsState(docId, guard, "replica");
  return diskReplica ? textOf([diskReplica]) : null;
}

/** The channel's folder through the host. */
export function channelDisk(o: ChannelDiskOptions): SessionDisk {
  const { guard, gate } = o;
  return {
    noteExists: (path) => noteExists(path, guard),
    readNote: (path) => readNote(path, guard),
    noteHashes: (paths) => noteHashes(paths, guard),
    signature: async (paths) => asSignature(await diskDeleteSignature(paths, guard)),
    writeTrashCopy: (path, stamp, text) => gate.run(async () => String(await writeTrashCopy(path, stamp, text, guard))),
    indexHash: async (path) => {
      const meta = (await getNoteMeta(path, guard)) as { sha256?: unknown } | null;
      if (!meta) return undefined;
      return typeof meta.sha256 === "string" && meta.sha256 ? meta.sha256 : null;
    },
    rebindNoteId: (path, docId) => gate.run(async () => void (await rebindNoteId(path, docId, guard))),
    restoreNote: (path, text) => gate.run(async () => Boolean(await writeNoteIfMissing(path, text, guard))),
    docText: async (docId) => o.liveText?.(docId) ?? storedText(docId, guard),
    trashText: async (docId) => o.liveText?.(docId) ?? storedText(docId, guard, o.waitingUpdates?.(docId)),
    agreedText: (docId) => replicaText(docId, guard),
    clearHistory: (docId) => gate.run(() => clearYjsDoc(docId, guard)),
    reveal: (path) => o.reveal?.(path),
  };
}

/**
 * A small note bridge for the sync tests: a Yjs document with its text "content", hydrated from
 * and appended to the IO's persistence, written to its file when asked. It gives the operations the
 * document store relies on and nothing of the real bridge's merging; tests plug it in where the
 * store opens bridges.
 */
import * as Y from "yjs";
import { appendYjsUpdate, loadYjsState, readNote, saveYjsSnapshot, writeNote } from "../../native/commands";
import type { VaultGuard } from "../../native/guard";
import type { StoreBridge, StoreBridgeOpenOptions } from "../storeBridge";

export interface DoubleIO {
  readFile(path: string): Promise<string>;
  writeFileAtomic(path: string, text: string, expectedHash: string | null, durable?: boolean): Promise<unknown>;
  persistence: {
    loadState(docId: string): Promise<{ snapshot: Uint8Array | null; updates: Uint8Array[] }>;
    appendUpdate(docId: string, update: Uint8Array): Promise<unknown>;
    saveSnapshot(docId: string, snapshot: Uint8Array, stateVector: Uint8Array): Promise<unknown>;
  };
}

/** The IO through the host's commands under a guard. */
export function nativeDoubleIO(guard: VaultGuard): DoubleIO {
  return {
    readFile: (path) => readNote(path, guard),
    writeFileAtomic: (path, text, expectedHash, durable) => writeNote(path, text, guard, expectedHash, durable),
    persistence: {
      loadState: (docId) => loadYjsState(docId, guard),
      appendUpdate: (docId, update) => appendYjsUpdate(docId, update, guard),
      saveSnapshot: (docId, snapshot, vector) => saveYjsSnapshot(docId, snapshot, vector, guard),
    },
  };
}

/** An in-memory persistence: docId → the updates appended. */
export function memoryPersistence(store = new Map<string, Uint8Array[]>()): DoubleIO["persistence"] {
  return {
    loadState: async (docId) => ({ snapshot: null, updates: [...(store.get(docId) ?? [])] }),
    appendUpdate: async (docId, update) => void store.set(docId, [...(store.get(docId) ?? []), update]),
    saveSnapshot: async (docId, snapshot) => void store.set(docId, [snapshot]),
  };
}

export class BridgeDouble implements StoreBridge {
  readonly doc = new Y.Doc();
  durable = true;
  fileKept = false;
  destroyed = false;
  private dirty = false;
  private persistQueue: Promise<unknown> = Promise.resolve();

  private constructor(
    private readonly io: DoubleIO,
    readonly docId: string,
    readonly path: string,
  ) {}

  static async open(io: DoubleIO, options: StoreBridgeOpenOptions): Promise<BridgeDouble> {
    const bridge = new BridgeDouble(io, options.docId, options.path);
    const state = await io.persistence.loadState(options.docId);
    Y.transact(
      bridge.doc,
      () => {
        if (state.snapshot) Y.applyUpdate(bridge.doc, state.snapshot);
        for (const update of state.updates) Y.applyUpdate(bridge.doc, update);
      },
      "persistence",
    );
    bridge.doc.on("update", (update: Uint8Array, origin: unknown) => {
      if (origin === "persistence") return;
      bridge.dirty = true;
      bridge.persistQueue = bridge.persistQueue
        .catch(() => {})
        .then(() => io.persistence.appendUpdate(options.docId, update));
    });
    if (options.seedFromFile) await bridge.seedFromFileIfEmpty();
    return bridge;
  }

  get text(): Y.Text {
    return this.doc.getText("content");
  }

  applyRemote(update: Uint8Array): void {
    Y.applyUpdate(this.doc, update, "remote");
  }

  serialize(): string {
    return this.text.toString();
  }

  async takeFileKept(): Promise<boolean> {
    const kept = this.fileKept;
    this.fileKept = false;
    return kept;
  }

  async ingestNow(): Promise<boolean> {
    const file = await this.io.readFile(this.path);
    if (file === this.serialize()) return false;
    this.doc.transact(() => {
      this.text.delete(0, this.text.length);
      this.text.insert(0, file);
    }, "disk");
    return true;
  }

  async seedFromFileIfEmpty(): Promise<boolean> {
    if (this.serialize() !== "") return false;
    let file = "";
    try {
      file = await this.io.readFile(this.path);
    } catch {
      return false;
    }
    if (file === "" || this.serialize() !== "") return false;
    this.doc.transact(() => this.text.insert(0, file), "disk");
    return true;
  }

  setDurableWrites(flag: boolean): void {
    this.durable = flag;
  }

  async flushEgest(): Promise<unknown> {
    if (!this.dirty || this.destroyed) return "done";
    this.dirty = false;
    return this.io.writeFileAtomic(this.path, this.serialize(), null, this.durable);
  }

  async whenPersisted(): Promise<void> {
    await this.persistQueue.catch(() => {});
  }

  destroy(): void {
    this.destroyed = true;
    this.doc.destroy();
  }
}

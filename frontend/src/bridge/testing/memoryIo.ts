/**
 * A bridge IO held in memory, for tests: note files by path and a document store that keeps what
 * the host's store keeps (updates in append order, one snapshot that drops the updates before it,
 * the confirmed replica and the pending pair). Reports are collected in `reports`. Node only.
 */
import { createHash } from "node:crypto";
import type { LoadedYjsState } from "../../native/frames";
import type { BridgeIo } from "../bridgeIo";

/** The note hash, computed at once so that tests on fake timers need not wait for it. */
export const syncSha256 = (text: string): string => createHash("sha256").update(text, "utf8").digest("hex");

export interface StoredDoc {
  snapshot: Uint8Array | null;
  updates: Uint8Array[];
  replica: Uint8Array | null;
  pending: { state: Uint8Array; fileHash: string } | null;
}

export interface Report {
  tag: string;
  message: string;
}

export interface MemoryIo extends BridgeIo {
  files: Map<string, string>;
  docs: Map<string, StoredDoc>;
  reports: Report[];
  /** Each store call by name, in order. */
  calls: string[];
  doc(docId: string): StoredDoc;
}

export function memoryIo(overrides: Partial<BridgeIo> = {}): MemoryIo {
  const files = new Map<string, string>();
  const docs = new Map<string, StoredDoc>();
  const reports: Report[] = [];
  const calls: string[] = [];
  const doc = (docId: string): StoredDoc => {
    let stored = docs.get(docId);
    if (!stored) {
      stored = { snapshot: null, updates: [], replica: null, pending: null };
      docs.set(docId, stored);
    }
    return stored;
  };
  const io: MemoryIo = {
    files,
    docs,
    reports,
    calls,
    doc,
    async readFile(path) {
      const text = files.get(path);
      if (text === undefined) throw new Error(`read note failed: ${path} is not there`);
      return text;
    },
    async writeFileAtomic(path, text, expectedHash) {
      const current = files.get(path);
      if (expectedHash !== null && current !== undefined && syncSha256(current) !== expectedHash) {
        return "changed";
      }
      files.set(path, text);
      return "written";
    },
    sha256: syncSha256,
    persistence: {
      async loadState(docId): Promise<LoadedYjsState> {
        calls.push("loadState");
        const d = doc(docId);
        return {
          snapshot: d.snapshot,
          updates: [...d.updates],
          updateCount: d.updates.length,
          diskReplica: d.replica,
          diskReplicaPending: d.pending,
        };
      },
      async appendUpdate(docId, update) {
        calls.push("appendUpdate");
        doc(docId).updates.push(update);
      },
      async saveSnapshot(docId, snapshot, _vector, updateRows) {
        calls.push("saveSnapshot");
        const d = doc(docId);
        d.snapshot = snapshot;
        d.updates = updateRows === undefined ? [] : d.updates.slice(updateRows);
      },
      async saveDiskReplica(docId, state) {
        calls.push("saveDiskReplica");
        const d = doc(docId);
        d.replica = state;
        d.pending = null;
      },
      async saveDiskReplicaPending(docId, state, fileHash) {
        calls.push("saveDiskReplicaPending");
        doc(docId).pending = { state, fileHash };
      },
    },
    onError(error, tag) {
      reports.push({ tag, message: error instanceof Error ? error.message : String(error) });
    },
    ...overrides,
  };
  return io;
}

/**
 * What a note bridge is given to reach the outside: the note's file, the document store and the
 * callbacks it reports to. The open-note host builds the usual one from native commands; tests give
 * a fake.
 */
import type { LoadedYjsState, YjsStateParts } from "../native/frames";
import type { WriteAnswer } from "../native/commands";

interface BridgePersistence {
  /** The note's stored state; with `parts`, that part may come alone (the rest empty). */
  loadState(docId: string, parts?: YjsStateParts): Promise<LoadedYjsState>;
  appendUpdate(docId: string, update: Uint8Array): Promise<unknown>;
  /** Appends as the page goes away, with a request that outlives it; false when it could not be sent. */
  appendUpdateOnUnload?(docId: string, update: Uint8Array): boolean;
  /**
   * Stores the full state; the store then drops the note's `updateRows` oldest update rows, which
   * the snapshot holds, and keeps those appended since (all are dropped when it is absent).
   */
  saveSnapshot(docId: string, snapshot: Uint8Array, stateVector: Uint8Array, updateRows?: number): Promise<unknown>;
  saveDiskReplica?(docId: string, state: Uint8Array): Promise<unknown>;
  saveDiskReplicaPending?(docId: string, state: Uint8Array, fileHash: string, durable?: boolean): Promise<unknown>;
}

type TimerId = ReturnType<typeof setTimeout>;

export interface BridgeIo {
  readFile(path: string): Promise<string>;
  /**
   * Writes the text unless the file's hash is no longer `expectedHash`: then "changed". With
   * `mustExist`, a file no longer at the path is not made again (nor its folder): then "gone".
   */
  writeFileAtomic(
    path: string,
    text: string,
    expectedHash: string | null,
    durable?: boolean,
    mustExist?: boolean,
  ): Promise<WriteAnswer>;
  /** Whether a file is at the path now; without it a file that cannot be read counts as there. */
  fileExists?(path: string): Promise<boolean>;
  /** Lower-case hexadecimal SHA-256 of the text's UTF-8 bytes. */
  sha256(text: string): Promise<string> | string;
  persistence: BridgePersistence;
  onError?(error: unknown, tag: string): void;
  onWriteFailed?(path: string, error: unknown, attempt: number): void;
  onWriteRecovered?(path: string): void;
  onIngestRefused?(path: string): void;
  onTypedRange?(docId: string, client: number, from: number, to: number): void;
  reindex?(path: string): Promise<unknown> | void;
  setTimeout?(fn: () => void, ms: number): TimerId;
  clearTimeout?(id: TimerId): void;
}

/** SHA-256 of the text's UTF-8 bytes, lower-case hexadecimal, through the platform's crypto. */
export { sha256Hex } from "../native/sha256Hex";

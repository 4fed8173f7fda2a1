/**
 * What the channel's document store needs of a note bridge, and how it opens one. The note bridge
 * gives these operations; the store relies on nothing else, so a test can stand a small bridge in.
 */
import type * as Y from "yjs";

export interface StoreBridge {
  /** The note document. */
  readonly doc: Y.Doc;
  /** Applies a sync server update with origin "remote". */
  applyRemote(update: Uint8Array): void;
  /** The document's text. */
  serialize(): string;
  /** Whether a keep-beside merge changed the document since the last call; clears the flag. */
  takeFileKept(): Promise<boolean>;
  /** Reads the file and merges it now; true when that changed the document. */
  ingestNow(): Promise<boolean>;
  /** Takes the file's text into an empty document; true when it did. */
  seedFromFileIfEmpty(): Promise<boolean>;
  /** Whether the last read of the file failed. */
  lastIngestUnreadable?(): boolean;
  setDurableWrites(flag: boolean): void;
  /** Writes a pending change to the file now. */
  flushEgest(options: { final: boolean }): Promise<unknown>;
  /** Settles when every store write queued so far has settled. */
  whenPersisted(): Promise<void>;
  /** Whether a write found the file gone from its path (opened with `fileMustStay`). */
  fileLeft?(): boolean;
  destroy(): void;
}

/** The options the store opens a bridge with. */
export interface StoreBridgeOpenOptions {
  docId: string;
  path: string;
  seedFromFile: boolean;
  ingestOnOpen: boolean;
  /** The file was at the path when resolved: a write that finds it gone makes nothing. */
  fileMustStay?: boolean;
}

/** Opens and hydrates a bridge on the channel's IO. */
export type OpenStoreBridge<IO> = (io: IO, options: StoreBridgeOpenOptions) => Promise<StoreBridge>;

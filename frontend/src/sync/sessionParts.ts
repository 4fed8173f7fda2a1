/**
 * The parts a channel sync session drives, as the session sees them: the channel's registry, its
 * socket, its upload drains, the channel's folder on this computer and the server's note calls.
 * The session is handed these so that the screen sync manager wires the real ones and tests wire
 * small doubles.
 */
import type { DiskDeleteSignature } from "./closedDeletes";
import type { Mapping, RegistryFailure } from "./channelRegistry";
import type { LocalPresence, VaultSyncOptions, VaultSyncStatus } from "./vaultSyncClient";
import type { VoiceHeader } from "./vaultSyncFrames";
import type { ProgressReporter } from "./progressSink";
import type { UploadFailure, UploadNote, UploadResult } from "./uploadRun";

/** What the session needs of the channel's registry. */
export interface SessionRegistry {
  readonly vaultId: string | null;
  mappedNotes(): UploadNote[];
  getMapping(path: string): Mapping | undefined;
  /** The note at `path` through the moves made here the server has not taken yet. */
  noteAt?(path: string): Mapping | undefined;
  /** Whether registering the note at `path` failed, or the server holds its file as another note's. */
  registrationFailed?(path: string): boolean;
  pathForDocId(docId: string): string | undefined;
  /** Where the note's file is, through the moves made here the server has not taken yet. */
  pathForDocWrite(docId: string): string | undefined;
  isPushed(docId: string): boolean;
  markPushed(docId: string): void;
  unmarkPushed(docId: string): void;
  failures(): RegistryFailure[];
  recordFailure(failure: RegistryFailure): void;
  flushCheckpoint(): Promise<void>;
  /** Whether the path holds an empty file the sync made for a note whose text had not come. */
  isPlaceholder?(path: string): boolean;
  /** Once, when the sync itself wrote this path: the hashes of the texts it wrote there. */
  consumeMaterialized(path: string): string[] | undefined;
  /** Remembers a path the sync writes with the hash of its text, so its report is known as the sync's own. */
  markMaterialized?(path: string, hash: string): void;
  /** Deletes a note or folder on the server; a note's `expectedRevision` makes a changed note a 409. */
  deletePath(path: string, options?: { expectedRevision?: string }): Promise<void>;
  /** Moves a mapping after a rename on disk; false when the server refused. */
  renamePath(from: string, to: string): Promise<boolean>;
  /** Whether a move made here waits to be sent again. */
  movesWaitingToSend?(): boolean;
  /** Gives a folder or note its colour on the server (null clears it); false for a path it does not know. */
  setColor(path: string, color: string | null): Promise<boolean>;
  gitHeadAgreed(): string | undefined;
  configWritesSettled(): Promise<unknown>;
  reset(): void;
  /** Fills the registry from the local record; true when it could. */
  primeLocal(orgId: string, vaultId?: string): Promise<boolean>;
  /** The first agreement with the server; notes edited while the channel was closed come back. */
  reconcile(args: {
    organizationId: string;
    vaultId: string;
    vaultName: string;
    seedIfEmpty: boolean;
  }): Promise<{ seeded: boolean; editedWhileClosed?: UploadNote[] }>;
  /** A later pull of the server's registry; `changed` when the mappings moved. */
  pull(options: { authority: boolean }): Promise<{ changed: boolean }>;
  /** True for a path the file types make a picture or other file: never a note, it is the pictures sync's. */
  isFile?(path: string): boolean;
  /** True for a path whose file type may be executable (its mark is agreed by a registry pass). */
  mayBeExecutable?(path: string): boolean;
  /** Stores the last-live mark (a little before the start's read of the folder). */
  stampLive?(): Promise<void>;
  /** Whether the note's file could not be written here: missing from disk, it was never deleted here. */
  notWrittenHere?(docId: string): boolean;
  /** Whether the note was mapped before its file was ever here, and none has been seen since: missing, it was never deleted here. */
  awaitsFile?(docId: string): boolean;
  /** The note's file was seen here. */
  fileSeen?(docId: string): void;
}

/** The channel socket (a `VaultSyncClient`) as the session drives it. */
export interface SessionEngine {
  start(): void;
  stop(): Promise<void>;
  refresh(): void;
  reconnectNow(): void;
  setPresence(presence: LocalPresence): void;
  sendVoice(header: VoiceHeader, pcm: Uint8Array): boolean;
  getStatus(): VaultSyncStatus | string;
  inboundProgress(): { done: number; total: number };
  backfillSettled(): boolean;
  forgetRetry(docId: string): void;
}

/** The socket's handlers the session gives its engine. */
export type EngineHandlers = Omit<VaultSyncOptions, "api" | "vaultId" | "sink" | "onStatus"> & {
  onStatus(status: string, previous: string): void;
};

/** How a drain over notes is to run (an `UploadRun`'s options the session decides). */
export interface DrainOptions {
  vaultId: string;
  notes: UploadNote[];
  /** The session's progress tracker. */
  progress?: ProgressReporter;
  force?: boolean;
  ingestFromFile?: boolean;
  lazyPhase?: boolean;
  isPushed(docId: string): boolean;
  include?(docId: string): boolean;
  skip?(docId: string): boolean;
  priority?(docId: string): boolean;
  mustConnect?(docId: string): boolean;
  /** Where the note's file is now; undefined once it left the channel. */
  pathOf?(docId: string): string | undefined;
  markPushed(docId: string): void;
  onFailure(failure: UploadFailure): void;
  onPaused?(untilMs: number): void;
  shouldStop(): boolean;
}

/** A running drain. */
export interface SessionDrain {
  run(): Promise<UploadResult>;
  stop(): void;
  failedDocs(): UploadFailure[];
}

/** The channel's folder on this computer. */
export interface SessionDisk {
  noteExists(path: string): Promise<boolean>;
  readNote(path: string): Promise<string>;
  /** The disk-delete signature of these paths. */
  signature(paths: string[]): Promise<DiskDeleteSignature>;
  /** Keeps a copy in the channel's trash; answers where (channel-relative). */
  writeTrashCopy(path: string, stamp: string, text: string): Promise<string>;
  /** The SHA-256 of what each file holds now, in the order given; null where no file can be read. */
  noteHashes(paths: string[]): Promise<(string | null)[]>;
  /** The hash the index holds for a file: null when its row has none yet, undefined when there is no row. */
  indexHash(path: string): Promise<string | null | undefined>;
  rebindNoteId(path: string, docId: string): Promise<void>;
  /** Writes a note's file again with this text unless a file is there; true when it wrote. */
  restoreNote?(path: string, text: string): Promise<boolean>;
  /**
   * Writes a note's file again from the channel's state of it, unless a file is there (the empty
   * file a pass made for it, waiting for its text, takes it): that state joins the note's stored
   * history first, and the file gets the text of both. True when it wrote.
   */
  restoreFromChannel?(docId: string, path: string): Promise<boolean>;
  /** The note's text behind a document (editor, resident document or stored history); null when unknown. */
  docText(docId: string, path: string): Promise<string | null>;
  /**
   * The note's text for a trash copy as it leaves: `docText` with the channel's updates that have
   * come and wait to be applied merged in, so a teammate's last edit is kept too.
   */
  trashText?(docId: string, path: string): Promise<string | null>;
  /** What the note's file last held as its stored history knows it (its disk replica's text); null when unknown. */
  agreedText?(docId: string): Promise<string | null>;
  /** Clears the note's stored history. */
  clearHistory(docId: string): Promise<void>;
  /** Opens a folder of the channel in the file manager. */
  reveal(path: string): void;
}

/** The server's note calls the session makes. */
export interface SessionServer {
  newestVersionText(docId: string): Promise<string | null>;
  resetNoteHistory(docId: string, text: string): Promise<{ bytesBefore: number; bytesAfter: number }>;
  confirmEmptyNotes(vaultId: string, docIds: string[]): Promise<void>;
}

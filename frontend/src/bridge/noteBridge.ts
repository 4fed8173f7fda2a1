/**
 * The note bridge: one note's markdown file and its collaborative document kept in step.
 *
 * A bridge owns two Yjs documents. The note document (text "content") is what the editor shows and
 * the sync server exchanges; the disk replica is what the file held when the two last agreed. Every
 * change of the note document is appended to the note's history in the channel's document store,
 * which is compacted into a snapshot from time to time. A change on disk is merged in three ways
 * through the replica (`ingest`), so edits made here at the same time survive; the document's text
 * is written to the file 300 ms after the last change, around a two-phase replica store (pending
 * before the write, confirmed after), so a write cut short is recognised at the next opening.
 *
 * Open one with `NoteBridge.open(io, options)`; the IO (`BridgeIo`) is how it reaches the file and
 * the store. Background steps never throw: errors go to the IO's `onError` (error, tag), else to
 * the console as "[bridge:<tag>]". Text positions are UTF-16 code units, as in Yjs.
 *
 * This module is the bridge's surface and its assembly: it owns the note document's editing, its
 * undo history and the observer that routes the document's changes, and hands the rest to its
 * parts: `bridgeCore` (what they share), `diskReplica`, `noteHistory` (the store's log), `ingest`,
 * `egest`, `firstSyncHold` and `hydrate` (the opening). It calls those parts; its callers are the
 * open-note host, the sync session and the store.
 */
import * as Y from "yjs";
import type { LoadedYjsState } from "../native/frames";
import { DEFAULT_BRIDGE_CONFIG, type BridgeConfig } from "./bridgeConfig";
import { BridgeCore } from "./bridgeCore";
import type { BridgeIo } from "./bridgeIo";
import { DiskReplica } from "./diskReplica";
import { Egest } from "./egest";
import { FirstSyncHold } from "./firstSyncHold";
import { hydrate } from "./hydrate";
import { Ingest } from "./ingest";
import { NoteHistory } from "./noteHistory";

/** Options of `NoteBridge.open`. */
export interface NoteBridgeOptions {
  /** The note's document id. */
  docId: string;
  /** The note's path relative to the channel. */
  path: string;
  /** An empty new document takes the file's text at once (default true). */
  seedFromFile?: boolean;
  /**
   * The file's text, when its read was asked for beside the stored state's: a note with no history
   * is seeded from it, then merged with the file once open, for a change made since that read.
   */
  fileRead?: Promise<string>;
  /** Hold an unseeded note read-only until its first sync (default false). */
  holdUntilFirstSync?: boolean;
  durableWrites?: boolean;
  /** Reconcile with the file right after hydration (default true). */
  ingestOnOpen?: boolean;
  /** The stored state, when its read was already asked for; otherwise the bridge asks the store. */
  storedState?: Promise<LoadedYjsState>;
  /**
   * The stored disk replica, when `storedState` was asked for without it: the history is applied
   * as it comes, and the opening waits for the replica before anything reads or writes the disk.
   */
  storedReplica?: Promise<LoadedYjsState>;
  /**
   * The file was at the path when the bridge was opened: a write that finds it gone (renamed or
   * removed on disk meanwhile) makes nothing there and marks the bridge `fileLeft` (default false).
   */
  fileMustStay?: boolean;
  /**
   * Keeps the text a write found no file for (`fileMustStay`) when the file never held it: called
   * once the note has had `leftKeepMs` from the first such write to turn out moved, then for later
   * text at most every `leftKeepEveryMs`, and at once by a final flush. A failure is a failed write.
   */
  keepLeftText?: (text: string) => Promise<void>;
  config?: Partial<BridgeConfig>;
}

type Listener = () => void;

export class NoteBridge {
  /** Creates a bridge and hydrates it from the store and the file. */
  static async open(io: BridgeIo, options: NoteBridgeOptions): Promise<NoteBridge> {
    const bridge = new NoteBridge(io, options);
    await hydrate(
      {
        core: bridge.core,
        replica: bridge.replica,
        history: bridge.history,
        merges: bridge.merges,
        hold: bridge.hold,
        subscribe: () => bridge.subscribe(),
      },
      options,
    );
    return bridge;
  }

  /** The note document, read by the sync engine for state vectors. */
  readonly doc: Y.Doc;
  private readonly text: Y.Text;
  /** The note's document id. */
  readonly docId: string;
  readonly path: string;

  private readonly core: BridgeCore;
  private readonly replica: DiskReplica;
  private readonly history: NoteHistory;
  private readonly hold: FirstSyncHold;
  private readonly merges: Ingest;
  private readonly writes: Egest;

  /** The undo manager of the note text; it tracks only "editor" changes. */
  readonly undoManager: Y.UndoManager;

  private constructor(io: BridgeIo, options: NoteBridgeOptions) {
    const cfg: BridgeConfig = { ...DEFAULT_BRIDGE_CONFIG, ...options.config };
    const core = new BridgeCore(io, options.docId, options.path, cfg, options.seedFromFile ?? true);
    this.core = core;
    this.docId = core.docId;
    this.path = core.path;
    this.doc = core.doc;
    this.text = core.text;
    this.replica = new DiskReplica(core);
    this.history = new NoteHistory(core);
    this.hold = new FirstSyncHold(core, this.replica);
    this.merges = new Ingest(core, this.replica, this.history, {
      scheduleEgest: () => this.writes.scheduleEgest(),
      egestWaiting: () => this.writes.egestWaiting(),
    });
    this.writes = new Egest(core, this.replica, this.history, this.merges, {
      durableWrites: options.durableWrites ?? true,
      fileMustStay: options.fileMustStay ?? false,
      keepLeftText: options.keepLeftText,
    });
    this.undoManager = new Y.UndoManager(this.text, {
      trackedOrigins: new Set(["editor"]),
      captureTimeout: cfg.undoCaptureTimeoutMs,
    });
    this.undoManager.on("stack-item-added", this.trimUndoHistory);
  }

  // ---- read-only views ----

  get diskReplicaText(): string {
    return this.replica.diskText.toString();
  }
  get diskReplicaRestored(): boolean {
    return this.replica.replicaRestored;
  }
  get updatesObserved(): number {
    return this.history.observedUpdates;
  }
  get pendingLogLength(): number {
    return this.history.logLength;
  }
  get pendingLogBytes(): number {
    return this.history.logBytes;
  }
  get hasRecoverySnapshot(): boolean {
    return this.history.recoverySnapshotTaken;
  }
  get lastHash(): string | null {
    return this.core.lastWrittenHash;
  }
  get conflictsSeen(): number {
    return this.writes.writeConflicts;
  }
  get pendingWriteFailures(): number {
    return this.writes.egestFailures;
  }
  /** True while an update that failed to append is not yet covered by a snapshot. */
  get historyMissesAnAppend(): boolean {
    return this.history.historyMissesAnAppend;
  }
  get awaitingFirstSync(): boolean {
    return this.hold.held;
  }
  get refusedDuringFirstSync(): boolean {
    return this.hold.refusedNoAccess;
  }
  get vaultUnreachable(): boolean {
    return this.hold.unreachable;
  }
  get undoDepth(): number {
    return this.undoManager.undoStack.length;
  }
  get isDestroyed(): boolean {
    return this.core.destroyed;
  }
  /** The document's text. */
  serialize(): string {
    return this.text.toString();
  }

  setDurableWrites(flag: boolean): void {
    this.writes.setDurableWrites(flag);
  }

  // ---- editing ----

  /** Runs `fn` on the text in one "editor" transaction; false while the note is held. */
  edit(fn: (text: Y.Text) => void): boolean {
    if (this.hold.held || this.core.destroyed) return false;
    this.doc.transact(() => fn(this.text), "editor");
    return true;
  }

  /** Marks the editor's next transaction of this origin; `typed` reports its clocks as typed. */
  editorInput(origin: unknown, typed: boolean): void {
    this.history.editorInput(origin, typed);
  }

  endEditorInput(): void {
    this.history.endEditorInput();
  }

  /** Applies an update from the sync server. */
  applyRemote(update: Uint8Array): void {
    if (this.core.destroyed) return;
    Y.applyUpdate(this.doc, update, "remote");
  }

  /** Applies edits an earlier opening of this note could not store: they are stored and written as typed ones. */
  applyKeptEdits(update: Uint8Array): void {
    if (this.core.destroyed) return;
    Y.applyUpdate(this.doc, update, "kept");
  }

  private subscribe(): void {
    this.doc.on("update", this.history.onDocUpdate);
    this.text.observe(this.onTextChange);
    this.core.subscribed = true;
  }

  private onTextChange = (_event: Y.YTextEvent, tr: Y.Transaction): void => {
    if (this.text.length > 0) {
      this.core.everHadContent = true;
      if (this.hold.held) this.hold.endHold();
    }
    if (tr.origin === "disk") return;
    if (this.core.unseededFile !== null && this.text.length > 0) {
      const file = this.core.unseededFile;
      this.core.unseededFile = null;
      void this.merges.keepFileBeside(file);
    }
    this.writes.scheduleEgest();
  };

  // ---- undo ----

  private trimUndoHistory = (): void => {
    const limit = this.core.cfg.undoStackLimit;
    const stack = this.undoManager.undoStack;
    if (limit <= 0 || stack.length <= limit) return;
    const removed = stack.splice(0, stack.length - limit);
    const scope = this.undoManager.scope;
    const deletions = Y.mergeDeleteSets(removed.map((step) => step.deletions));
    this.doc.transact((tr) => {
      Y.iterateDeletedStructs(tr, deletions, (struct) => {
        if (
          struct instanceof Y.Item &&
          scope.some((type) => type === this.doc || (type instanceof Y.AbstractType && Y.isParentOf(type, struct)))
        ) {
          struct.keep = false;
        }
      });
    });
    if (this.doc.gc) Y.tryGc(deletions, this.doc.store, this.doc.gcFilter);
  };

  // ---- the disk replica ----

  /** Queues a store of the replica's full state as the confirmed replica. */
  persistDiskReplica(): void {
    this.replica.persistDiskReplica();
  }

  /** Stores a scratch document's state as the confirmed replica and waits for it; false on failure. */
  recordReplicaNow(scratch: Y.Doc): Promise<boolean> {
    return this.replica.recordReplicaNow(scratch);
  }

  /** Makes the replica equal to the document; the replica's handler then stores it. */
  markDiskEqualsDoc(): void {
    this.replica.markDiskEqualsDoc();
  }

  // ---- the history ----

  /** See `NoteHistory.saveOnUnload`: the unconfirmed updates sent as the page goes away. */
  saveOnUnload(): boolean {
    return this.history.saveOnUnload();
  }

  /** See `NoteHistory.editsRefusedByClosedChannel`. */
  editsRefusedByClosedChannel(): Uint8Array | null {
    return this.history.editsRefusedByClosedChannel();
  }

  /** Settles when every store write queued so far has settled. */
  whenPersisted(): Promise<void> {
    return this.core.whenPersisted();
  }

  // ---- ingest ----

  /** Schedules a merge of the file's text after `ingestDebounceMs`. */
  ingest(): void {
    this.merges.ingest();
  }

  /** Merges the file's text now; true when it (or an earlier untold merge) changed the document. */
  ingestNow(): Promise<boolean> {
    return this.merges.ingestNow();
  }

  /** Whether the last read of the file failed. */
  lastIngestUnreadable(): boolean {
    return this.merges.lastIngestUnreadable();
  }

  /** Whether a keep-beside merge changed the document since the last call. */
  takeFileKept(): Promise<boolean> {
    return this.merges.takeFileKept();
  }

  /** See `Ingest.keepFileBeside`: a file's text with no history here merged in, deleting nothing. */
  keepFileBeside(fileText: string): Promise<number | null> {
    return this.merges.keepFileBeside(fileText);
  }

  // ---- egest ----

  /** (Re)starts the write timer; when it fires the document's text is written to the file. */
  scheduleEgest(): void {
    this.writes.scheduleEgest();
  }

  /** See `Egest.flushEgest`: writes now what waits; `final` as the note closes. */
  flushEgest(options: { final?: boolean } = {}): Promise<void> {
    return this.writes.flushEgest(options);
  }

  /** Writes the text now even when the file seems to hold it; true when no write failure is left. */
  writeThrough(): Promise<boolean> {
    return this.writes.writeThrough();
  }

  /** Whether a write found the file gone from the path (see `fileMustStay`). */
  fileLeft(): boolean {
    return this.writes.fileLeft();
  }

  // ---- the first-sync hold ----

  /** See `FirstSyncHold.holdUntilTextComes`: an empty note held until its text comes. */
  holdUntilTextComes(): void {
    this.hold.holdUntilTextComes();
  }

  /** Marks the channel unreachable for this hold; the hold's timer then no longer seeds. */
  markVaultUnreachable(): void {
    this.hold.markVaultUnreachable();
  }

  /** Ends the hold because the channel refused access. */
  releaseHold(): void {
    this.hold.releaseHold();
  }

  onVaultUnreachable(listener: Listener): () => void {
    return this.hold.onVaultUnreachable(listener);
  }

  onFirstSyncSettled(listener: Listener): () => void {
    return this.hold.onFirstSyncSettled(listener);
  }

  /** Takes the file's text when the document is still empty, then ends the hold either way. */
  seedFromFileIfEmpty(): Promise<boolean> {
    return this.hold.seedFromFileIfEmpty();
  }

  // ---- the end ----

  /** Ends the bridge: timers cancelled, listeners and observers detached, both documents destroyed. */
  destroy(): void {
    if (this.core.destroyed) return;
    this.core.destroyed = true;
    this.merges.destroy();
    this.writes.destroy();
    this.hold.destroy();
    this.history.destroy();
    if (this.core.subscribed) {
      this.doc.off("update", this.history.onDocUpdate);
      this.text.unobserve(this.onTextChange);
    }
    this.undoManager.destroy();
    this.doc.destroy();
    this.replica.destroy();
  }
}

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
 */
import * as Y from "yjs";
import { isChannelGone } from "../native/guard";
import { cutOffByLeaving } from "../native/pageLeaving";
import { mergeUpdatesApart } from "../native/offThread";
import { isolateName } from "../native/isolate";
import type { LoadedYjsState, PendingReplica } from "../native/frames";
import { DEFAULT_BRIDGE_CONFIG, MAX_WRITE_CONFLICTS, UNSEEDED_MARK, type BridgeConfig } from "./bridgeConfig";
import type { BridgeIo } from "./bridgeIo";
import { fileWouldBlank } from "./fileWouldBlank";
import { keepAllMerge, lineEndingOf, type Insert } from "./keepAllMerge";
import { loadScratch, replicaFits } from "./replicaFit";
import { deleteMarkedLines, markLines, sameGapLines } from "./sameGapLines";
import { applyDiff, changeRatio, charDiff, insertedRuns, lineDiff, onlyAdds } from "./textDiff";
import { visibleRuns } from "./textItems";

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

type WriteStep = "done" | "changed" | "written";
type Timer = ReturnType<typeof setTimeout>;
type Listener = () => void;

const bridgeError = (message: string) => new Error(message);
/** The longest a compaction that became due waits for the page to be idle. */
const COMPACT_IDLE_TIMEOUT_MS = 500;
const HISTORY_MISSES = "an edit could not be saved to this note's history; the file is not written until it is";

export class NoteBridge {
  /** Creates a bridge and hydrates it from the store and the file. */
  static async open(io: BridgeIo, options: NoteBridgeOptions): Promise<NoteBridge> {
    const bridge = new NoteBridge(io, options);
    await bridge.hydrate();
    return bridge;
  }

  /** The note document, read by the sync engine for state vectors. */
  readonly doc: Y.Doc;
  private readonly text: Y.Text;
  private diskDoc: Y.Doc;
  private diskText: Y.Text;
  private diskGeneration = 0;
  /** The replica's encoded state, kept until the replica changes: a write encodes it once, not twice. */
  private replicaState: { doc: Y.Doc; generation: number; state: Uint8Array } | null = null;
  /**
   * While a written update is applied to the replica: the pending state, which the replica then
   * equals, taken as its encoding unless the update deleted something.
   */
  private replicaNext: Uint8Array | null = null;

  private readonly io: BridgeIo;
  /** The note's document id. */
  readonly docId: string;
  readonly path: string;
  private readonly seedOnOpen: boolean;
  private readonly holdAsked: boolean;
  private durableWrites: boolean;
  private readonly ingestOnOpen: boolean;
  private readonly fileMustStay: boolean;
  private left = false;
  private readonly keepLeftText: ((text: string) => Promise<void>) | undefined;
  /** When a write first found the file gone, when its text was last kept, and that text's hash. */
  private leftAt: number | null = null;
  private leftKeptAt: number | null = null;
  private leftKeptHash: string | null = null;
  private readonly storedState: Promise<LoadedYjsState> | undefined;
  private readonly storedReplica: Promise<LoadedYjsState> | undefined;
  /** Stored replicas found to fit while the note opens, decoded once. */
  private readonly fittingReplicas = new Map<Uint8Array, Y.Doc>();
  private readonly fileRead: Promise<string> | undefined;
  private readonly cfg: BridgeConfig;

  private lastWrittenHash: string | null = null;
  private diskHash: string | null = null;
  /** The hash of an empty text, taken once when first needed. */
  private emptyHash: Promise<string> | null = null;
  /** The disk's text at the opening, while its hash is still to be taken. */
  private openingDiskText: string | null = null;

  private logLength = 0;
  private logBytes = 0;
  private observedUpdates = 0;
  /** The update count when the note was last sent as the page went away. */
  private unloadSentAt = -1;
  /**
   * Updates whose append the store has not confirmed yet, by their sequence number, those held
   * behind a snapshot's save too: the page going away sends them all.
   */
  private readonly unsettledAppends = new Map<number, Uint8Array>();
  /** The note's update rows in the store that the document holds (loaded or appended from here). */
  private storedRows = 0;
  /** Of those, the rows a snapshot in flight drops: a second save counts only the rest. */
  private rowsInSnapshots = 0;
  private appendSeq = 0;
  private failedAppendSeq = 0;
  /** An append was refused because the note's channel is no longer open (its folder gone). */
  private appendsRefusedByClosedChannel = false;
  private snapshotSeq = 0;
  private heldAppends: (() => void)[] | null = null;
  private savesInFlight = 0;
  private compacting = false;
  /** Cancels the compaction waiting for the page to be idle (`compactSoon`). */
  private compactionWaits: (() => void) | null = null;
  private persistQueue: Promise<unknown> = Promise.resolve();

  private everHadContent = false;
  private oversizeReported = false;
  private truncateReported = false;
  private diskMergedUnreported = false;
  private ingestUnreadable = false;
  private recoverySnapshotTaken = false;
  private reconcileOnOpen = false;
  private keepAllOnOpen = false;
  private keepAllThisPass = false;
  private replicaRestored = false;
  private fileKeptUnreported = false;
  private keptNotWritten = false;
  private suppressReplicaSave = false;
  private finalFlush = false;
  private destroyed = false;
  private subscribed = false;

  private unseededFile: string | null = null;

  private held = false;
  private holdTimer: Timer | null = null;
  private unreachable = false;
  private refusedNoAccess = false;
  private firstSyncListeners = new Set<Listener>();
  private unreachableListeners = new Set<Listener>();

  private ingestTimer: Timer | null = null;
  private egestTimer: Timer | null = null;
  private ingestDirty = false;
  private opQueue: Promise<unknown> = Promise.resolve();
  private writeConflicts = 0;
  private egestFailures = 0;

  private editorMark: { origin: unknown; typed: boolean } | null = null;
  /** The undo manager of the note text; it tracks only "editor" changes. */
  readonly undoManager: Y.UndoManager;

  private constructor(io: BridgeIo, options: NoteBridgeOptions) {
    this.io = io;
    this.docId = options.docId;
    this.path = options.path;
    this.seedOnOpen = options.seedFromFile ?? true;
    this.holdAsked = options.holdUntilFirstSync ?? false;
    this.durableWrites = options.durableWrites ?? true;
    this.ingestOnOpen = options.ingestOnOpen ?? true;
    this.fileMustStay = options.fileMustStay ?? false;
    this.keepLeftText = options.keepLeftText;
    this.storedState = options.storedState;
    this.storedReplica = options.storedReplica;
    this.fileRead = options.fileRead;
    this.cfg = { ...DEFAULT_BRIDGE_CONFIG, ...options.config };
    this.doc = new Y.Doc();
    this.text = this.doc.getText("content");
    this.diskDoc = new Y.Doc();
    this.diskText = this.diskDoc.getText("content");
    this.diskDoc.on("update", this.onDiskUpdate);
    this.undoManager = new Y.UndoManager(this.text, {
      trackedOrigins: new Set(["editor"]),
      captureTimeout: this.cfg.undoCaptureTimeoutMs,
    });
    this.undoManager.on("stack-item-added", this.trimUndoHistory);
  }

  // ---- read-only views ----

  get diskReplicaText(): string {
    return this.diskText.toString();
  }
  get diskReplicaRestored(): boolean {
    return this.replicaRestored;
  }
  get updatesObserved(): number {
    return this.observedUpdates;
  }
  get pendingLogLength(): number {
    return this.logLength;
  }
  get pendingLogBytes(): number {
    return this.logBytes;
  }
  get hasRecoverySnapshot(): boolean {
    return this.recoverySnapshotTaken;
  }
  get lastHash(): string | null {
    return this.lastWrittenHash;
  }
  get conflictsSeen(): number {
    return this.writeConflicts;
  }
  get pendingWriteFailures(): number {
    return this.egestFailures;
  }
  /** True while an update that failed to append is not yet covered by a snapshot. */
  get historyMissesAnAppend(): boolean {
    return this.failedAppendSeq > this.snapshotSeq;
  }
  get awaitingFirstSync(): boolean {
    return this.held;
  }
  get refusedDuringFirstSync(): boolean {
    return this.refusedNoAccess;
  }
  get vaultUnreachable(): boolean {
    return this.unreachable;
  }
  get undoDepth(): number {
    return this.undoManager.undoStack.length;
  }
  get isDestroyed(): boolean {
    return this.destroyed;
  }
  /** The document's text. */
  serialize(): string {
    return this.text.toString();
  }

  setDurableWrites(flag: boolean): void {
    this.durableWrites = flag;
  }

  // ---- editing ----

  /** Runs `fn` on the text in one "editor" transaction; false while the note is held. */
  edit(fn: (text: Y.Text) => void): boolean {
    if (this.held || this.destroyed) return false;
    this.doc.transact(() => fn(this.text), "editor");
    return true;
  }

  /** Marks the editor's next transaction of this origin; `typed` reports its clocks as typed. */
  editorInput(origin: unknown, typed: boolean): void {
    this.editorMark = origin == null ? null : { origin, typed };
  }

  endEditorInput(): void {
    this.editorMark = null;
  }

  /** Applies an update from the sync server. */
  applyRemote(update: Uint8Array): void {
    if (this.destroyed) return;
    Y.applyUpdate(this.doc, update, "remote");
  }

  // ---- errors ----

  private reportError(error: unknown, tag: string): void {
    // The channel changed under the bridge (closed or opened again): the work stops quietly.
    if (isChannelGone(error)) return;
    // The page reloads or closes: its requests still on their way are cut off, as its ordinary
    // ending, not a fault.
    if (cutOffByLeaving(error)) {
      console.info(`[bridge:${tag}] cut off as the page went away`, error);
      return;
    }
    if (this.io.onError) {
      try {
        this.io.onError(error, tag);
      } catch (thrown) {
        console.error(`[bridge:${tag}]`, error, thrown);
      }
    } else console.error(`[bridge:${tag}]`, error);
  }

  private get shownPath(): string {
    return isolateName(this.path);
  }

  private setTimer(fn: () => void, ms: number): Timer {
    return (this.io.setTimeout ?? setTimeout)(fn, ms) as Timer;
  }

  private clearTimer(timer: Timer | null): void {
    if (timer !== null) (this.io.clearTimeout ?? clearTimeout)(timer);
  }

  private async hash(text: string): Promise<string> {
    return this.io.sha256(text);
  }

  // ---- hydration ----

  private async hydrate(): Promise<void> {
    const state = await (this.storedState ?? this.io.persistence.loadState(this.docId));
    if (state.snapshot !== null || state.updates.length > 0) {
      this.applyStoredHistory(state);

      // A replica read ahead that failed is asked again, as the file's read is.
      const replica = this.storedReplica?.catch(() => this.io.persistence.loadState(this.docId, "replica"));
      let stored = replica ? await replica : state;
      // Read apart from the history, the replica may be ahead of it (a write of both landed between
      // the two reads): then both are asked again in one read, which reads them together.
      if (replica && !this.someReplicaFits(stored)) {
        const whole = await this.io.persistence.loadState(this.docId).catch((error: unknown) => {
          this.reportError(error, "hydrate:reread");
          return null;
        });
        if (whole !== null) {
          this.applyStoredHistory(whole);
          stored = whole;
        }
      }
      const { diskReplica, diskReplicaPending } = stored;
      const candidates: { state: Uint8Array; pending: boolean }[] = [];
      if (diskReplica !== null) candidates.push({ state: diskReplica, pending: false });
      if (diskReplicaPending !== null) {
        const choice = await this.chooseAfterLostConfirmation(diskReplicaPending, diskReplica);
        if (choice === "pending") candidates.unshift({ state: diskReplicaPending.state, pending: true });
        else if (choice === "keepAll") this.keepAllOnOpen = true;
      }
      let restoredPending = false;
      for (const candidate of candidates) {
        if (this.restoreDiskReplica(candidate.state)) {
          this.replicaRestored = true;
          restoredPending = candidate.pending;
          break;
        }
      }
      for (const unused of this.fittingReplicas.values()) unused.destroy();
      this.fittingReplicas.clear();
      this.subscribe();
      if (restoredPending) this.persistDiskReplica();
      else if (!this.replicaRestored) this.markDiskEqualsDoc();
      const diskText = this.diskText.toString();
      if (this.text.length > 0) this.hashWhenIdle(diskText);
      else this.lastWrittenHash = this.diskHash = await this.hash(diskText);
      // A long log is compacted once the page is idle after drawing the note, not before it shows.
      this.compactSoon();
      if (this.text.length > 0) {
        this.reconcileOnOpen = true;
        if (this.ingestOnOpen) this.ingest();
      }
      return;
    }

    this.subscribe();
    let fileText = "";
    try {
      // A read ahead that failed is asked again, as an opening without it would ask.
      fileText = await (this.fileRead?.catch(() => this.io.readFile(this.path)) ?? this.io.readFile(this.path));
    } catch (error) {
      this.reportError(error, "seed:readFile");
    }
    const seeded = this.seedOnOpen && fileText.length > 0;
    if (seeded) {
      this.doc.transact(() => {
        if (this.text.length === 0) this.text.insert(0, fileText);
      }, "disk");
    } else if (!this.seedOnOpen && fileText.length > 0 && this.text.length === 0) {
      this.unseededFile = fileText;
      this.storeUnseededMark();
      if (this.holdAsked) this.startHold();
    }
    // The seeded note's hash waits, as a note opened from its history does (see `hashWhenIdle`).
    if (seeded) this.hashWhenIdle(fileText);
    else this.lastWrittenHash = this.diskHash = await this.hash(fileText);
    this.markDiskEqualsDoc();
    // The text read ahead may be older than the file: a merge once open takes what changed since.
    if (this.fileRead !== undefined && this.seedOnOpen && this.ingestOnOpen) this.ingest();
  }

  /**
   * Leaves the hash of the disk's text as the opening found it (a long note's costs milliseconds)
   * until the page is idle after drawing the note, or until a step of the queue that every write
   * and merge runs in comes first: that step takes it before it runs.
   */
  private hashWhenIdle(diskText: string): void {
    this.openingDiskText = diskText;
    const take = () => void this.runExclusive(() => undefined);
    if (typeof requestIdleCallback === "function") requestIdleCallback(take, { timeout: 500 });
    else if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(take, 0));
  }

  private async takeOpeningHash(): Promise<void> {
    const text = this.openingDiskText;
    if (text === null) return;
    this.openingDiskText = null;
    this.lastWrittenHash = this.diskHash = await this.hash(text);
  }

  private subscribe(): void {
    this.doc.on("update", this.onDocUpdate);
    this.text.observe(this.onTextChange);
    this.subscribed = true;
  }

  /** Which replica a pending write without its confirmation leaves: see the module's note. */
  private async chooseAfterLostConfirmation(
    pending: PendingReplica,
    confirmed: Uint8Array | null,
  ): Promise<"pending" | "confirmed" | "keepAll"> {
    let fileText: string;
    try {
      fileText = await this.io.readFile(this.path);
    } catch (error) {
      this.reportError(error, "hydrate:readFile");
      return "confirmed";
    }
    if ((await this.hash(fileText)) === pending.fileHash) return "pending";
    try {
      await this.saveSnapshotHoldingAppends();
      this.recoverySnapshotTaken = true;
    } catch (error) {
      this.reportError(error, "hydrate:recoverySnapshot");
    }
    let pendingText: string;
    let baseText: string;
    try {
      pendingText = scratchText(pending.state);
      baseText = confirmed !== null ? scratchText(confirmed) : this.text.toString();
    } catch {
      return "confirmed";
    }
    const runs = insertedRuns(baseText, pendingText);
    const long = runs.filter((run) => run.trim().length >= 4);
    const additions = long.length > 0 ? long : runs;
    const total = additions.reduce((sum, run) => sum + run.length, 0);
    const found = additions.reduce((sum, run) => sum + (fileText.includes(run) ? run.length : 0), 0);
    if (additions.length > 0 && found > total / 2) return "pending";
    this.reportError(
      bridgeError(
        `${this.shownPath}: a save's record was lost and the file changed; kept the text the save held and everything the file adds, deleting nothing. The note before is in the recovery snapshot; an outside deletion or revert of that text has to be made again`,
      ),
      "hydrate:lostConfirmation",
    );
    return "keepAll";
  }

  /** Applies a stored history (snapshot and updates) to the note document; what it holds already is kept once. */
  private applyStoredHistory(state: LoadedYjsState): void {
    this.doc.transact(() => {
      if (state.snapshot !== null) Y.applyUpdate(this.doc, state.snapshot, "persistence");
      for (const update of state.updates) Y.applyUpdate(this.doc, update, "persistence");
    }, "persistence");
    this.logLength = state.updateCount;
    this.storedRows = state.updateCount;
    this.logBytes = state.updates.reduce((sum, u) => sum + u.length, 0);
    if (this.text.length > 0) this.everHadContent = true;
  }

  /**
   * Whether no replica is stored or one fits the note document, keeping the decoded fitting ones
   * for `restoreDiskReplica`; a misfit or unreadable one is not reported here.
   */
  private someReplicaFits({ diskReplica, diskReplicaPending }: LoadedYjsState): boolean {
    const states = [diskReplica, diskReplicaPending?.state ?? null].filter((state) => state !== null);
    for (const state of states) {
      try {
        const fresh = loadScratch(state);
        if (replicaFits(fresh, this.doc)) this.fittingReplicas.set(state, fresh);
        else fresh.destroy();
      } catch {
        // Read again, and reported, when it is restored.
      }
    }
    return states.length === 0 || this.fittingReplicas.size > 0;
  }

  /** Takes a stored replica when it fits the note document; false otherwise. */
  private restoreDiskReplica(state: Uint8Array): boolean {
    let fresh: Y.Doc;
    const fitting = this.fittingReplicas.get(state);
    if (fitting !== undefined) {
      this.fittingReplicas.delete(state);
      return this.takeDiskReplica(fitting);
    }
    try {
      fresh = loadScratch(state);
    } catch (error) {
      this.reportError(error, "hydrate:diskReplica");
      return false;
    }
    if (!replicaFits(fresh, this.doc)) {
      fresh.destroy();
      this.reportError(
        bridgeError(`${this.shownPath}: the stored disk replica does not fit the doc; deriving it from the doc`),
        "hydrate:diskReplica",
      );
      return false;
    }
    return this.takeDiskReplica(fresh);
  }

  private takeDiskReplica(fresh: Y.Doc): true {
    this.diskDoc.off("update", this.onDiskUpdate);
    this.diskDoc.destroy();
    this.diskDoc = fresh;
    this.diskText = fresh.getText("content");
    fresh.on("update", this.onDiskUpdate);
    return true;
  }

  private storeUnseededMark(): void {
    const save = this.io.persistence.saveDiskReplicaPending;
    if (!save) return;
    const empty = Y.encodeStateAsUpdate(new Y.Doc());
    this.queueStore(
      () => save.call(this.io.persistence, this.docId, empty, UNSEEDED_MARK, undefined),
      "hydrate:unseededMark",
    );
  }

  // ---- history ----

  private onDocUpdate = (update: Uint8Array, origin: unknown, _doc: Y.Doc, tr: Y.Transaction): void => {
    if (this.editorMark !== null && tr.local && origin === this.editorMark.origin) {
      const mark = this.editorMark;
      this.editorMark = null;
      if (mark.typed) this.reportTypedRange(tr);
    }
    this.observedUpdates += 1;
    this.logLength += 1;
    this.logBytes += update.length;
    this.appendSeq += 1;
    const seq = this.appendSeq;
    this.unsettledAppends.set(seq, update);
    // Appends go out in the order the updates happened: an answered append never depends on an
    // earlier one that the store may not have.
    const appended = this.persistQueue.catch(() => {}).then(() => this.startAppend(seq, update));
    this.persistQueue = appended.then(() => this.compactSoon());
  };

  private startAppend(seq: number, update: Uint8Array): Promise<void> {
    const run = () =>
      this.io.persistence.appendUpdate(this.docId, update).then(
        () => {
          this.unsettledAppends.delete(seq);
          this.storedRows += 1;
        },
        (error) => {
          if (seq > this.failedAppendSeq) this.failedAppendSeq = seq;
          if (isChannelGone(error)) this.appendsRefusedByClosedChannel = true;
          this.reportError(error, "appendUpdate");
        },
      );
    if (this.heldAppends !== null) {
      // Held while a snapshot is saved; still unsettled, so the page going away sends it.
      const held = this.heldAppends;
      return new Promise((resolve) => held.push(() => void run().then(resolve)));
    }
    return run();
  }

  private reportTypedRange(tr: Y.Transaction): void {
    const client = this.doc.clientID;
    const from = tr.beforeState.get(client) ?? 0;
    const to = tr.afterState.get(client) ?? 0;
    if (to <= from || !this.io.onTypedRange) return;
    try {
      this.io.onTypedRange(this.docId, client, from, to);
    } catch (error) {
      this.reportError(error, "onTypedRange");
    }
  }

  private compactionDue(): boolean {
    if (this.compacting || this.destroyed) return false;
    return (
      (this.cfg.compactBytes > 0 && this.logBytes > this.cfg.compactBytes) || this.logLength > this.cfg.compactThreshold
    );
  }

  /**
   * Compacts in a task of its own once the page is idle: encoding a long note's whole state takes
   * tens of milliseconds, which would hold up the frame of the key whose append made it due. Closed
   * before then, the note loses nothing: its updates are stored and the next due point compacts.
   */
  private compactSoon(): void {
    if (this.compactionWaits !== null || !this.compactionDue()) return;
    const cancels: (() => void)[] = [];
    const run = () => {
      this.compactionWaits?.();
      this.compactionWaits = null;
      if (this.compactionDue()) void this.compact();
    };
    if (typeof requestIdleCallback === "function") {
      const id = requestIdleCallback(run, { timeout: COMPACT_IDLE_TIMEOUT_MS });
      cancels.push(() => cancelIdleCallback(id));
    } else {
      // Without idle callbacks: in a task after the next frame, or at the bound when no frame
      // comes (a hidden page draws none).
      const frames = typeof requestAnimationFrame === "function";
      if (frames) {
        let timer: Timer | null = null;
        const frame = requestAnimationFrame(() => (timer = this.setTimer(run, 0)));
        cancels.push(() => {
          cancelAnimationFrame(frame);
          this.clearTimer(timer);
        });
      }
      const bound = this.setTimer(run, frames ? COMPACT_IDLE_TIMEOUT_MS : 0);
      cancels.push(() => this.clearTimer(bound));
    }
    this.compactionWaits = () => cancels.forEach((cancel) => cancel());
  }

  private async compact(): Promise<void> {
    this.compacting = true;
    try {
      await this.saveSnapshotHoldingAppends();
    } catch (error) {
      this.reportError(error, "saveSnapshot");
    } finally {
      this.compacting = false;
    }
  }

  /**
   * Saves the document's full state as the snapshot. The store drops the note's update rows the
   * snapshot holds (the oldest, as many as were stored when the state was taken) and keeps any
   * appended since, such as an edit sent as the page went away; appends made meanwhile wait until
   * the save has ended.
   */
  private async saveSnapshotHoldingAppends(): Promise<void> {
    const state = Y.encodeStateAsUpdate(this.doc);
    const vector = Y.encodeStateVector(this.doc);
    const seq = this.appendSeq;
    const length = this.logLength;
    const bytes = this.logBytes;
    const rows = this.storedRows - this.rowsInSnapshots;
    this.rowsInSnapshots += rows;
    if (this.savesInFlight === 0) this.heldAppends = [];
    this.savesInFlight += 1;
    try {
      await this.io.persistence.saveSnapshot(this.docId, state, vector, rows);
      this.storedRows = Math.max(0, this.storedRows - rows);
      if (seq > this.snapshotSeq) this.snapshotSeq = seq;
      this.logLength = Math.max(0, this.logLength - length);
      this.logBytes = Math.max(0, this.logBytes - bytes);
    } finally {
      this.rowsInSnapshots -= rows;
      this.savesInFlight -= 1;
      if (this.savesInFlight === 0) {
        const waiting = this.heldAppends ?? [];
        this.heldAppends = null;
        for (const start of waiting) start();
      }
    }
  }

  private onTextChange = (_event: Y.YTextEvent, tr: Y.Transaction): void => {
    if (this.text.length > 0) {
      this.everHadContent = true;
      if (this.held) this.endHold();
    }
    if (tr.origin === "disk") return;
    if (this.unseededFile !== null && this.text.length > 0) {
      const file = this.unseededFile;
      this.unseededFile = null;
      void this.keepFileBeside(file);
    }
    this.scheduleEgest();
  };

  // ---- undo ----

  private trimUndoHistory = (): void => {
    const limit = this.cfg.undoStackLimit;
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

  private onDiskUpdate = (_update: Uint8Array, _origin: unknown, _doc: Y.Doc, tr: Y.Transaction): void => {
    this.diskGeneration += 1;
    // A merged state keeps the content of what the update deleted, which the replica has dropped:
    // kept as the cache, it would carry every deleted text from save to save. Encode it fresh then.
    if (tr.deleteSet.clients.size > 0) this.replicaNext = null;
    if (this.subscribed) this.persistDiskReplica();
  };

  /** Runs a store write after those queued before it; a failure is reported under `tag`. */
  private queueStore(write: () => Promise<unknown>, tag: string): Promise<boolean> {
    const done = this.persistQueue.catch(() => {}).then(write);
    this.persistQueue = done.catch(() => {});
    return done.then(
      () => true,
      (error) => {
        this.reportError(error, tag);
        return false;
      },
    );
  }

  /** Queues a store of the replica's full state as the confirmed replica. */
  persistDiskReplica(): void {
    const save = this.io.persistence.saveDiskReplica;
    if (this.destroyed || this.suppressReplicaSave || !save) return;
    const state = this.replicaUpdate();
    void this.queueStore(() => save.call(this.io.persistence, this.docId, state), "saveDiskReplica");
  }

  /** The replica's full state as an update, encoded once for each change of the replica. */
  private replicaUpdate(): Uint8Array {
    const kept = this.replicaState;
    if (kept?.doc === this.diskDoc && kept.generation === this.diskGeneration) return kept.state;
    const state = this.replicaNext ?? Y.encodeStateAsUpdate(this.diskDoc);
    this.replicaState = { doc: this.diskDoc, generation: this.diskGeneration, state };
    return state;
  }

  /** Stores a scratch document's state as the confirmed replica and waits for it; false on failure. */
  async recordReplicaNow(scratch: Y.Doc): Promise<boolean> {
    const save = this.io.persistence.saveDiskReplica;
    if (!save) return true;
    const state = Y.encodeStateAsUpdate(scratch);
    return this.queueStore(() => save.call(this.io.persistence, this.docId, state), "saveDiskReplica");
  }

  /** Makes the replica equal to the document; the replica's handler then stores it. */
  markDiskEqualsDoc(): void {
    if (this.destroyed) return;
    Y.applyUpdate(this.diskDoc, Y.encodeStateAsUpdate(this.doc, Y.encodeStateVector(this.diskDoc)), "disk");
  }

  private markDiskEqualsDocUnstored(): void {
    this.suppressReplicaSave = true;
    try {
      this.markDiskEqualsDoc();
    } finally {
      this.suppressReplicaSave = false;
    }
  }

  // ---- the operation queue ----

  private runExclusive<T>(step: () => Promise<T> | T): Promise<T> {
    const run = () => (this.openingDiskText === null ? step() : this.takeOpeningHash().then(step));
    const result = this.opQueue.catch(() => {}).then(run);
    this.opQueue = result.catch(() => {});
    return result;
  }

  // ---- ingest ----

  /** Schedules a merge of the file's text after `ingestDebounceMs`. */
  ingest(): void {
    if (this.destroyed) return;
    this.ingestDirty = true;
    this.clearTimer(this.ingestTimer);
    this.ingestTimer = this.setTimer(() => {
      this.ingestTimer = null;
      void this.runExclusive(() => this.runIngest());
    }, this.cfg.ingestDebounceMs);
  }

  /** Merges the file's text now; true when it (or an earlier untold merge) changed the document. */
  async ingestNow(): Promise<boolean> {
    this.clearTimer(this.ingestTimer);
    this.ingestTimer = null;
    this.ingestDirty = true;
    const changed = await this.runExclusive(() => this.runIngest());
    const answer = changed || this.diskMergedUnreported;
    this.diskMergedUnreported = false;
    return answer;
  }

  /** Whether the last read of the file failed. */
  lastIngestUnreadable(): boolean {
    return this.ingestUnreadable;
  }

  /** Whether a keep-beside merge changed the document since the last call. */
  takeFileKept(): Promise<boolean> {
    return this.runExclusive(() => {
      const kept = this.fileKeptUnreported;
      this.fileKeptUnreported = false;
      return kept;
    });
  }

  /** Whether the note's file is at its path; true when that cannot be told. */
  private async fileThere(): Promise<boolean> {
    if (this.io.fileExists === undefined) return true;
    return this.io.fileExists(this.path).catch(() => true);
  }

  /** Merges the file's text when it changed; a file gone from its path by then has nothing to merge. */
  private async runIngest(): Promise<boolean> {
    for (;;) {
      if (this.destroyed || !this.ingestDirty) return false;
      this.ingestDirty = false;
      let fileText: string;
      try {
        fileText = await this.io.readFile(this.path);
      } catch (error) {
        this.ingestUnreadable = true;
        // A file renamed or removed since its change was told has nothing to merge: the note on
        // screen follows it or tells it was deleted, and one closing is written from its editor.
        // One there that cannot be read is reported, open or closing.
        if (!(await this.fileThere())) console.info(`[bridge] ${this.shownPath} is not there to merge`, error);
        else this.reportError(error, "ingest:readFile");
        return false;
      }
      if (this.destroyed) return false;
      this.ingestUnreadable = false;
      const reconciling = this.reconcileOnOpen;
      this.reconcileOnOpen = false;
      this.keepAllThisPass = (reconciling && this.keepAllOnOpen) || this.keptNotWritten;
      this.keepAllOnOpen = false;
      const result = await this.ingestFileText(fileText);
      if (result === "again") {
        this.ingestDirty = true;
        this.reconcileOnOpen = reconciling;
        continue;
      }
      if (reconciling) this.armSaveIfFileBehind(fileText);
      return result;
    }
  }

  private armSaveIfFileBehind(fileText: string): void {
    if (this.destroyed || this.egestTimer !== null || this.fileEmptied(fileText)) return;
    if (this.cfg.maxIngestBytes > 0 && fileText.length > this.cfg.maxIngestBytes) return;
    const docText = this.text.toString();
    if (docText.length > 0 && docText !== fileText) this.scheduleEgest();
  }

  /** The file is empty where it held text when it and the document last agreed. */
  private fileEmptied(fileText: string): boolean {
    return fileText.length === 0 && this.diskText.length > 0;
  }

  private applyInserts(inserts: Insert[]): void {
    if (inserts.length === 0) return;
    this.doc.transact(() => {
      for (let i = inserts.length - 1; i >= 0; i -= 1) this.text.insert(inserts[i][0], inserts[i][1]);
    }, "disk");
  }

  /** After a merge: when the document's text is not the file's, the file gets it. */
  private writeIfFileBehind(fileText: string): void {
    if (this.text.toString() !== fileText) this.scheduleEgest();
  }

  private async ingestFileText(fileText: string): Promise<boolean | "again"> {
    const max = this.cfg.maxIngestBytes;
    if (max > 0 && fileText.length > max) {
      this.diskHash = await this.hash(fileText);
      if (!this.oversizeReported) {
        this.oversizeReported = true;
        const size = (fileText.length / 1_048_576).toFixed(1);
        const limit = Math.round(max / 1_048_576);
        this.reportError(
          bridgeError(`${this.shownPath} is ${size} MB (> ${limit} MB): refusing to ingest it`),
          "ingest:oversize",
        );
      }
      return false;
    }
    this.oversizeReported = false;

    const fileHash = await this.hash(fileText);
    if (this.destroyed) return false;
    this.diskHash = fileHash;
    if (fileHash === this.lastWrittenHash) return false;

    const docText = this.text.toString();
    if (docText === fileText) {
      this.lastWrittenHash = fileHash;
      this.markDiskEqualsDoc();
      return false;
    }

    if (!this.cfg.allowTruncateFromDisk) {
      const empty = fileText.length === 0;
      // Empty as it was when it and the document last agreed, the file has not changed: the
      // document's text is its own, not written yet (a note renamed before its first save), and
      // the open's reconcile writes it.
      if (empty && !this.fileEmptied(fileText)) return false;
      if (empty ? docText.length > 0 : fileWouldBlank(docText, fileText, this.path)) {
        if (!this.truncateReported) {
          this.truncateReported = true;
          const what = empty ? "is 0 bytes" : "has no body";
          this.reportError(
            bridgeError(`${this.shownPath} ${what}: refusing to clear a doc holding ${docText.length} chars`),
            "ingest:truncate",
          );
          try {
            this.io.onIngestRefused?.(this.path);
          } catch (error) {
            console.error("[bridge] the refusal could not be told", error);
          }
        }
        return false;
      }
      this.truncateReported = false;
    }

    if (docText.length === 0 && !this.everHadContent && !this.seedOnOpen) {
      if (this.unseededFile !== null && fileText.length > 0) this.unseededFile = fileText;
      return false;
    }

    if (this.keepAllThisPass) {
      const { inserts, bothVersions } = keepAllMerge(docText, fileText);
      this.applyInserts(inserts);
      this.markDiskEqualsDocUnstored();
      this.lastWrittenHash = fileHash;
      this.keptNotWritten = true;
      if (bothVersions > 0) {
        this.reportError(
          bridgeError(
            `${this.shownPath}: kept both versions of ${bothVersions} changed line(s), the note's and the file's, one after the other; remove the one not wanted`,
          ),
          "hydrate:keepAll:bothVersions",
        );
      }
      this.diskMergedUnreported = true;
      this.writeIfFileBehind(fileText);
      return true;
    }

    return this.threeWayMerge(docText, fileText);
  }

  /** Whether the file was empty when it and the note last agreed. */
  private async agreedEmpty(): Promise<boolean> {
    if (this.lastWrittenHash === null) return false;
    this.emptyHash ??= this.hash("");
    return this.lastWrittenHash === (await this.emptyHash);
  }

  /** Merges the file through the replica: the file's edits become operations on the shared base. */
  private async threeWayMerge(docText: string, fileText: string): Promise<boolean | "again"> {
    const replicaText = this.diskText.toString();
    // An empty replica is the base too where the file was empty when it and the note last agreed
    // (a note made or left empty, then typed in): taking the note's text as the base there would
    // turn the file's new text into the deletion of everything typed since.
    const withReplica = replicaText.length > 0 || (await this.agreedEmpty());
    if (withReplica && replicaText === fileText) return false;
    // A file that only adds to the note, which only added to the replica, already holds what the
    // note gained since (a teammate's edit that reached the file as it arrived here): merged over
    // the note's text, that is taken once, where over the replica it would be added a second time.
    const overNote = !withReplica || (onlyAdds(replicaText, docText) && onlyAdds(docText, fileText));
    const base = overNote ? docText : replicaText;
    let diffs = charDiff(base, fileText);
    // Over an empty base the file's text is all added: nothing of the note is rewritten.
    const rewrite = base.length > 0 && changeRatio(diffs, base.length, fileText.length) > this.cfg.largeDiffRatio;
    if (rewrite && !overNote) diffs = lineDiff(base, fileText);

    if (rewrite) {
      const observed = this.observedUpdates;
      const generation = this.diskGeneration;
      try {
        await this.saveSnapshotHoldingAppends();
        this.recoverySnapshotTaken = true;
      } catch (error) {
        this.reportError(error, "ingest:recoverySnapshot");
      }
      if (this.destroyed) return false;
      if (this.observedUpdates !== observed || this.diskGeneration !== generation) return "again";
    }

    if (overNote) {
      this.doc.transact(() => applyDiff(this.text, diffs), "disk");
      this.markDiskEqualsDoc();
      this.diskMergedUnreported = true;
      this.writeIfFileBehind(fileText);
      return true;
    }

    const scratch = loadScratch(Y.encodeStateAsUpdate(this.diskDoc), "disk");
    try {
      const generation = this.diskGeneration;
      // A line the note and the file each added at one place is kept once, the file's copy.
      const shared = markLines(this.text, sameGapLines(base, this.text.toString(), fileText));
      scratch.transact(() => applyDiff(scratch.getText("content"), diffs), "disk");
      if (!(await this.recordReplicaNow(scratch)) || this.destroyed) return false;
      if (this.diskGeneration !== generation) return "again";
      const before = Y.encodeStateVector(this.diskDoc);
      this.suppressReplicaSave = true;
      try {
        Y.applyUpdate(this.diskDoc, Y.encodeStateAsUpdate(scratch, before), "disk");
      } finally {
        this.suppressReplicaSave = false;
      }
      Y.applyUpdate(this.doc, Y.encodeStateAsUpdate(this.diskDoc, Y.encodeStateVector(this.doc)), "disk");
      // A transaction of its own: edits by position inside one that took in another's items would
      // go by the text's stale position cache.
      if (shared.length > 0) this.doc.transact(() => deleteMarkedLines(this.text, shared), "disk");
      if (rewrite) {
        const kept = this.keepOwnTextOnOwnLines(Y.decodeStateVector(before));
        if (kept > 0) {
          this.reportError(
            bridgeError(
              `${this.shownPath}: kept ${kept} character(s) the file did not have beside a rewrite of most of the note`,
            ),
            "ingest:keptBesideRewrite",
          );
        }
      }
    } finally {
      scratch.destroy();
    }
    this.diskMergedUnreported = true;
    this.writeIfFileBehind(fileText);
    return true;
  }

  /**
   * After a rewrite merge, puts the document's own text (what the replica never had) on lines of
   * its own where it touches text the merge added. Answers the count of own characters.
   */
  private keepOwnTextOnOwnLines(before: Map<number, number>): number {
    const now = Y.decodeStateVector(Y.encodeStateVector(this.diskDoc));
    const docText = this.text.toString();
    const HAD = 0;
    const ADDED = 1;
    const OWN = 2;
    const kind = new Uint8Array(docText.length);
    for (const run of visibleRuns(this.text)) {
      const had = before.get(run.client) ?? 0;
      const has = now.get(run.client) ?? 0;
      for (let k = 0; k < run.length; k += 1) {
        const clock = run.clock + k;
        kind[run.pos + k] = clock < had ? HAD : clock < has ? ADDED : OWN;
      }
    }
    const isBreak = (at: number) => docText[at] === "\n" || docText[at] === "\r";
    const breaks: number[] = [];
    let own = 0;
    for (let start = 0; start < kind.length;) {
      if (kind[start] !== OWN) {
        start += 1;
        continue;
      }
      let end = start;
      while (end < kind.length && kind[end] === OWN) end += 1;
      own += end - start;
      if (start > 0 && !isBreak(start - 1) && !isBreak(start) && kind[start - 1] === ADDED) breaks.push(start);
      if (end < kind.length && !isBreak(end) && !isBreak(end - 1) && kind[end] === ADDED) breaks.push(end);
      start = end;
    }
    if (breaks.length > 0) {
      const eol = lineEndingOf(docText, "");
      this.doc.transact(() => {
        for (let i = breaks.length - 1; i >= 0; i -= 1) this.text.insert(breaks[i], eol);
      }, "disk");
    }
    if (own > 0) this.scheduleEgest();
    return own;
  }

  /**
   * Merges a file's text that has no history here beside a document that got content from
   * elsewhere: nothing is deleted. Answers the count of lines kept in both versions, or null when
   * nothing was merged.
   */
  keepFileBeside(fileText: string): Promise<number | null> {
    return this.runExclusive(async () => {
      if (this.destroyed) return null;
      const docText = this.text.toString();
      if (fileText === docText) {
        this.markDiskEqualsDoc();
        return null;
      }
      const max = this.cfg.maxIngestBytes;
      if (fileText.length === 0 || (max > 0 && fileText.length > max)) return null;
      const fileHash = await this.hash(fileText);
      if (this.destroyed) return null;
      const normalised = this.text.toString().includes("\r\n") ? fileText : fileText.replace(/\r\n/g, "\n");
      const current = this.text.toString();
      const differed = normalised !== current;
      let both = 0;
      if (differed) {
        const { inserts, bothVersions } = keepAllMerge(current, normalised);
        this.applyInserts(inserts);
        both = bothVersions;
        this.fileKeptUnreported = true;
        this.diskMergedUnreported = true;
      }
      this.markDiskEqualsDocUnstored();
      this.diskHash = this.lastWrittenHash = fileHash;
      this.keptNotWritten = true;
      this.scheduleEgest();
      const message = !differed
        ? `${this.shownPath}: a copy with no history here differed from the channel's only in line endings; the channel's are used`
        : `${this.shownPath}: a copy with no history here differed from the channel's; kept both texts` +
          (both > 0 ? `, ${both} changed line(s) in both versions, one after the other` : "") +
          "; nothing deleted";
      this.reportError(bridgeError(message), "cold:keepBoth");
      return both;
    });
  }

  // ---- egest ----

  /** (Re)starts the write timer; when it fires the document's text is written to the file. */
  scheduleEgest(): void {
    this.egestAfter(this.cfg.egestDebounceMs);
  }

  private egestAfter(ms: number): void {
    if (this.destroyed) return;
    this.clearTimer(this.egestTimer);
    this.egestTimer = this.setTimer(() => {
      this.egestTimer = null;
      void this.runExclusive(() => this.runEgest());
    }, ms);
  }

  /**
   * Writes now when a write is waiting; with `final` the file is written even when the history
   * misses an edit. Without a waiting write it settles once the step in progress has ended.
   * A final flush first runs a merge still waiting (the opening's, which writes a text ahead of its
   * file), and writes what that merge or the step in progress leaves waiting: the note is closing,
   * and a write left on a timer would be dropped with it.
   */
  flushEgest({ final = false }: { final?: boolean } = {}): Promise<void> {
    const mergeFirst = final && this.ingestTimer !== null;
    if (mergeFirst) {
      this.clearTimer(this.ingestTimer);
      this.ingestTimer = null;
    }
    const waiting = this.egestTimer !== null;
    if (!final && !waiting) return this.runExclusive(() => {});
    this.clearTimer(this.egestTimer);
    this.egestTimer = null;
    return this.runExclusive(async () => {
      // A file gone from its path since its change was told or the note opened (renamed from the
      // title, a new note named) has nothing to merge: the closing does not read the path it left.
      if (mergeFirst && (await this.fileThere())) await this.runIngest();
      const armed = this.egestTimer !== null;
      this.clearTimer(this.egestTimer);
      this.egestTimer = null;
      if (!waiting && !armed) return;
      this.finalFlush = final;
      try {
        await this.runEgest();
      } finally {
        this.finalFlush = false;
      }
    });
  }

  /**
   * The page is going away and cannot wait: sends the updates the store has not confirmed with a
   * request that outlives the page, so that the note's history holds every edit. The file is left
   * to the note's next opening, which writes it from the history: a write sent now could not carry
   * its replica record, and the reopened note would merge the file against a replica that lacks it.
   * True when nothing was waiting or all was sent; a later change (the page stayed) sends again.
   */
  saveOnUnload(): boolean {
    if (this.destroyed || this.unloadSentAt === this.observedUpdates || this.unsettledAppends.size === 0) return true;
    const append = this.io.persistence.appendUpdateOnUnload;
    const update = Y.mergeUpdates([...this.unsettledAppends.values()]);
    if (append === undefined || !append.call(this.io.persistence, this.docId, update)) return false;
    this.unloadSentAt = this.observedUpdates;
    return true;
  }

  /**
   * The edits the note's history never took because its channel was closed under it (its folder
   * moved or removed outside), as one update; null when the store has every edit but those still
   * on their way.
   */
  editsRefusedByClosedChannel(): Uint8Array | null {
    if (this.destroyed || !this.appendsRefusedByClosedChannel || this.unsettledAppends.size === 0) return null;
    return Y.mergeUpdates([...this.unsettledAppends.values()]);
  }

  /**
   * Holds an empty note whose text is on its way (the sync made its file empty, the text not here
   * yet) until its first sync, as a note with an unseeded file is held: typing into it meanwhile
   * would be merged with the text when it comes. The hold does not lapse after the first-sync
   * wait (the file has no text to take): it ends when the text comes or the first sync settles.
   */
  holdUntilTextComes(): void {
    if (this.destroyed || this.text.length > 0) return;
    if (!this.held) this.startHold();
    this.clearTimer(this.holdTimer);
    this.holdTimer = null;
  }

  /** Applies edits an earlier opening of this note could not store: they are stored and written as typed ones. */
  applyKeptEdits(update: Uint8Array): void {
    if (this.destroyed) return;
    Y.applyUpdate(this.doc, update, "kept");
  }

  /** Whether a write found the file gone from the path (see `fileMustStay`). */
  fileLeft(): boolean {
    return this.left;
  }

  /** Settles when every store write queued so far has settled. */
  whenPersisted(): Promise<void> {
    return this.persistQueue.then(
      () => {},
      () => {},
    );
  }

  /** Writes the text now even when the file seems to hold it; true when no write failure is left. */
  async writeThrough(): Promise<boolean> {
    if (this.destroyed) return false;
    this.clearTimer(this.egestTimer);
    this.egestTimer = null;
    await this.runExclusive(() => {
      this.lastWrittenHash = null;
      return this.runEgest();
    });
    return this.egestFailures === 0;
  }

  private async runEgest(): Promise<void> {
    for (let attempt = 1; ; attempt += 1) {
      const step = await this.egestOnce();
      if (step !== "changed") return;
      this.writeConflicts += 1;
      if (attempt >= MAX_WRITE_CONFLICTS) {
        this.failWrite(
          bridgeError(
            `the file changed on disk during ${attempt} saves in a row; the text is kept and the save will be retried`,
          ),
        );
        return;
      }
      if (this.destroyed) return;
      this.ingestDirty = true;
      await this.runIngest();
    }
  }

  private async egestOnce(): Promise<WriteStep> {
    if (this.destroyed) return "done";
    const text = this.text.toString();
    const update = Y.encodeStateAsUpdate(this.doc, Y.encodeStateVector(this.diskDoc));
    const observed = this.observedUpdates;

    if (text.length === 0 && !this.everHadContent) {
      let fileText: string;
      try {
        fileText = await this.io.readFile(this.path);
      } catch {
        console.warn(
          `[bridge] refusing to egest empty over a file it cannot read: ${this.shownPath} (doc ${this.docId})`,
        );
        return "done";
      }
      if (fileText.length > 0) {
        console.warn(`[bridge] refusing to egest empty over non-empty file: ${this.shownPath} (doc ${this.docId})`);
        return "done";
      }
    }

    const hash = await this.hash(text);
    if (this.destroyed) return "done";
    if (hash === this.lastWrittenHash) {
      this.clearWriteFailure();
      Y.applyUpdate(this.diskDoc, update, "disk");
      if (this.keptNotWritten) {
        this.persistDiskReplica();
        this.keptNotWritten = false;
      }
      if (this.observedUpdates !== observed) this.scheduleEgest();
      return "done";
    }

    await this.whenPersisted();
    let historyError: Error | null = null;
    if (this.historyMissesAnAppend) {
      try {
        await this.saveSnapshotHoldingAppends();
      } catch (error) {
        this.reportError(error, "saveSnapshot");
      }
      if (this.historyMissesAnAppend) {
        historyError = bridgeError(HISTORY_MISSES);
        if (!this.finalFlush) {
          this.failWrite(historyError);
          return "done";
        }
      }
    }
    if (this.destroyed) return "done";

    const durable = this.durableWrites ? undefined : false;
    const savePending = this.io.persistence.saveDiskReplicaPending;
    let pending: { doc: Y.Doc; generation: number; state: Uint8Array } | null = null;
    if (savePending && historyError === null) {
      const base = { doc: this.diskDoc, generation: this.diskGeneration };
      const pendingState = await mergeUpdatesApart([this.replicaUpdate(), update]);
      pending = { ...base, state: pendingState };
      if (this.destroyed) return "done";
      const stored = await this.persistQueue
        .catch(() => {})
        .then(() => savePending.call(this.io.persistence, this.docId, pendingState, hash, durable))
        .then(
          () => null,
          (error: unknown) => ({ error }),
        );
      if (stored !== null) {
        this.failWrite(stored.error);
        return "done";
      }
      if (this.destroyed) return "done";
    }

    let answer: string;
    try {
      answer = await this.io.writeFileAtomic(this.path, text, this.diskHash, durable, this.fileMustStay || undefined);
    } catch (error) {
      this.failWrite(error);
      return "done";
    }
    if (answer === "changed") return "changed";
    // Nothing written: the text stays in the history, for the note wherever its file went, and the
    // replica stays what the file held (the pending one stored above is taken back). What the file
    // never held is kept elsewhere unless the note turns out moved.
    if (answer === "gone") {
      this.left = true;
      this.persistDiskReplica();
      await this.keepLeft(text, hash);
      return "done";
    }

    this.lastWrittenHash = this.diskHash = hash;
    const generation = this.diskGeneration;
    // Unless the replica changed since, the update makes it what the pending state holds: its
    // store after the write takes that instead of encoding the whole replica again.
    if (pending?.doc === this.diskDoc && pending.generation === generation) this.replicaNext = pending.state;
    try {
      Y.applyUpdate(this.diskDoc, update, "disk");
    } finally {
      this.replicaNext = null;
    }
    // The confirmed store also clears the pending pair, so it is stored even when nothing changed.
    if (this.keptNotWritten || generation === this.diskGeneration) this.persistDiskReplica();
    this.keptNotWritten = false;
    this.clearWriteFailure();
    if (historyError !== null) this.reportWrittenAheadOfHistory(historyError);
    if (this.observedUpdates !== observed) this.scheduleEgest();
    if (this.io.reindex) {
      try {
        await this.io.reindex(this.path);
      } catch (error) {
        this.reportError(error, "egest:reindex");
      }
    }
    return "written";
  }

  /** Hands `text`, which found no file, to `keepLeftText` when it is due (else writes again then). */
  private async keepLeft(text: string, hash: string): Promise<void> {
    const keep = this.keepLeftText;
    if (keep === undefined || hash === this.leftKeptHash || text === this.diskText.toString()) return;
    const now = Date.now();
    this.leftAt ??= now;
    const due =
      this.leftKeptAt === null ? this.leftAt + this.cfg.leftKeepMs : this.leftKeptAt + this.cfg.leftKeepEveryMs;
    if (!this.finalFlush && now < due) {
      this.egestAfter(due - now);
      return;
    }
    try {
      await keep(text);
    } catch (error) {
      this.failWrite(error);
      return;
    }
    this.leftKeptAt = Date.now();
    this.leftKeptHash = hash;
    this.clearWriteFailure();
  }

  private tellWriteFailed(error: unknown): void {
    try {
      this.io.onWriteFailed?.(this.path, error, this.egestFailures);
    } catch (thrown) {
      this.reportError(thrown, "egest:onWriteFailed");
    }
  }

  private failWrite(error: unknown): void {
    if (isChannelGone(error)) return;
    this.egestFailures += 1;
    this.reportError(error, "egest:write");
    this.tellWriteFailed(error);
    this.scheduleEgestRetry();
  }

  private scheduleEgestRetry(): void {
    if (this.destroyed) return;
    this.egestAfter(
      Math.min(this.cfg.egestRetryMaxMs, this.cfg.egestRetryBaseMs * 2 ** Math.max(0, this.egestFailures - 1)),
    );
  }

  private clearWriteFailure(): void {
    if (this.egestFailures === 0) return;
    this.egestFailures = 0;
    try {
      this.io.onWriteRecovered?.(this.path);
    } catch (error) {
      this.reportError(error, "egest:onWriteRecovered");
    }
  }

  private reportWrittenAheadOfHistory(error: Error): void {
    console.error(
      `[bridge] wrote ${this.shownPath} ahead of its history (doc ${this.docId}): an edit could not be saved to the history, so the file was written anyway to keep the text`,
    );
    this.egestFailures += 1;
    this.reportError(error, "egest:history");
    this.tellWriteFailed(error);
  }

  // ---- the first-sync hold ----

  private startHold(): void {
    this.held = true;
    this.clearTimer(this.holdTimer);
    this.holdTimer = this.setTimer(() => {
      this.holdTimer = null;
      if (this.destroyed || !this.held || this.unreachable) return;
      const seconds = Math.round(this.cfg.firstSyncHoldMs / 1000);
      this.reportError(
        bridgeError(
          `${this.shownPath}: its first sync had not come after ${seconds} s; the file's text is used and the note can be edited`,
        ),
        "hold:firstSyncTimeout",
      );
      void this.seedFromFileIfEmpty();
    }, this.cfg.firstSyncHoldMs);
  }

  private callListeners(listeners: Iterable<Listener>): void {
    for (const listener of listeners) {
      try {
        listener();
      } catch (error) {
        this.reportError(error, "hold:listener");
      }
    }
  }

  private endHold(): void {
    this.clearTimer(this.holdTimer);
    this.holdTimer = null;
    if (!this.held) return;
    this.held = false;
    this.unreachable = false;
    this.unreachableListeners.clear();
    const listeners = [...this.firstSyncListeners];
    this.firstSyncListeners.clear();
    this.callListeners(listeners);
  }

  /** Marks the channel unreachable for this hold; the hold's timer then no longer seeds. */
  markVaultUnreachable(): void {
    if (!this.held || this.unreachable) return;
    this.unreachable = true;
    this.callListeners([...this.unreachableListeners]);
  }

  /** Ends the hold because the channel refused access. */
  releaseHold(): void {
    if (this.held) this.refusedNoAccess = true;
    this.endHold();
  }

  onVaultUnreachable(listener: Listener): () => void {
    this.unreachableListeners.add(listener);
    return () => this.unreachableListeners.delete(listener);
  }

  onFirstSyncSettled(listener: Listener): () => void {
    this.firstSyncListeners.add(listener);
    return () => this.firstSyncListeners.delete(listener);
  }

  /** Takes the file's text when the document is still empty, then ends the hold either way. */
  async seedFromFileIfEmpty(): Promise<boolean> {
    try {
      return await this.seedFromFileIfEmptyNow();
    } finally {
      this.endHold();
    }
  }

  private async seedFromFileIfEmptyNow(): Promise<boolean> {
    if (this.destroyed || this.text.length > 0) return false;
    let fileText: string;
    try {
      fileText = await this.io.readFile(this.path);
    } catch (error) {
      // A file moved or removed outside since has nothing to seed: its note follows it or is deleted.
      if (!(await this.fileThere())) console.info(`[bridge] ${this.shownPath} is not there to seed from`, error);
      else this.reportError(error, "seed:readFile");
      return false;
    }
    if (fileText.length === 0 || this.destroyed) return false;
    let inserted = false;
    this.doc.transact(() => {
      if (this.text.length === 0) {
        this.text.insert(0, fileText);
        inserted = true;
      }
    }, "disk");
    if (!inserted) return false;
    this.unseededFile = null;
    this.lastWrittenHash = this.diskHash = await this.hash(fileText);
    this.markDiskEqualsDoc();
    return true;
  }

  // ---- the end ----

  /** Ends the bridge: timers cancelled, listeners and observers detached, both documents destroyed. */
  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.clearTimer(this.ingestTimer);
    this.clearTimer(this.egestTimer);
    this.clearTimer(this.holdTimer);
    this.ingestTimer = this.egestTimer = this.holdTimer = null;
    this.compactionWaits?.();
    this.compactionWaits = null;
    this.firstSyncListeners.clear();
    this.unreachableListeners.clear();
    if (this.subscribed) {
      this.doc.off("update", this.onDocUpdate);
      this.text.unobserve(this.onTextChange);
    }
    this.diskDoc.off("update", this.onDiskUpdate);
    this.undoManager.destroy();
    this.doc.destroy();
    this.diskDoc.destroy();
  }
}

function scratchText(state: Uint8Array): string {
  const scratch = loadScratch(state);
  try {
    return scratch.getText("content").toString();
  } finally {
    scratch.destroy();
  }
}

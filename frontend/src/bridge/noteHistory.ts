/**
 * The note document's history in the channel's document store: every change of the note document
 * appended in order, the log compacted into a snapshot once it is long (when the page is idle), the
 * appends the store has not confirmed sent as the page goes away, and the ranges the editor typed
 * told to the IO. Owns the log's counts and sequence numbers, the appends held behind a snapshot's
 * save, and the editor's mark for its next transaction.
 *
 * Calls the bridge's core (IO, store queue, errors, timers); called by the bridge, the opening,
 * ingest and egest.
 */
import * as Y from "yjs";
import { isChannelGone } from "../native/guard";
import type { LoadedYjsState } from "../native/frames";
import type { BridgeCore, Timer } from "./bridgeCore";

/** The longest a compaction that became due waits for the page to be idle. */
const COMPACT_IDLE_TIMEOUT_MS = 500;

/** The longest a typed update's append waits for the key's frame (a hidden page draws none). */
const AFTER_FRAME_MAX_MS = 50;

export class NoteHistory {
  private readonly core: BridgeCore;

  logLength = 0;
  logBytes = 0;
  observedUpdates = 0;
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
  recoverySnapshotTaken = false;

  private editorMark: { origin: unknown; typed: boolean } | null = null;

  constructor(core: BridgeCore) {
    this.core = core;
  }

  /** True while an update that failed to append is not yet covered by a snapshot. */
  get historyMissesAnAppend(): boolean {
    return this.failedAppendSeq > this.snapshotSeq;
  }

  /** Marks the editor's next transaction of this origin; `typed` reports its clocks as typed. */
  editorInput(origin: unknown, typed: boolean): void {
    this.editorMark = origin == null ? null : { origin, typed };
  }

  endEditorInput(): void {
    this.editorMark = null;
  }

  /** Applies a stored history (snapshot and updates) to the note document; what it holds already is kept once. */
  applyStoredHistory(state: LoadedYjsState): void {
    const doc = this.core.doc;
    doc.transact(() => {
      if (state.snapshot !== null) Y.applyUpdate(doc, state.snapshot, "persistence");
      for (const update of state.updates) Y.applyUpdate(doc, update, "persistence");
    }, "persistence");
    this.logLength = state.updateCount;
    this.storedRows = state.updateCount;
    this.logBytes = state.updates.reduce((sum, u) => sum + u.length, 0);
    if (this.core.text.length > 0) this.core.everHadContent = true;
  }

  onDocUpdate = (update: Uint8Array, origin: unknown, _doc: Y.Doc, tr: Y.Transaction): void => {
    let typed = false;
    if (this.editorMark !== null && tr.local && origin === this.editorMark.origin) {
      const mark = this.editorMark;
      this.editorMark = null;
      typed = mark.typed;
      if (typed) this.reportTypedRange(tr);
    }
    this.observedUpdates += 1;
    this.logLength += 1;
    this.logBytes += update.length;
    this.appendSeq += 1;
    const seq = this.appendSeq;
    this.unsettledAppends.set(seq, update);
    // Appends go out in the order the updates happened: an answered append never depends on an
    // earlier one that the store may not have. A typed key's append waits for the key's frame (the
    // host call costs the key's way to the screen a few ms); it is unsettled meanwhile, so the page
    // going away still sends it.
    const queued = this.core.persistQueue.catch(() => {});
    const appended = (typed ? queued.then(this.afterNextFrame) : queued).then(() => this.startAppend(seq, update));
    this.core.persistQueue = appended.then(() => this.compactSoon());
  };

  /**
   * Settles in a task after the next frame, or at `AFTER_FRAME_MAX_MS` when no frame comes; at once
   * where the page draws no frames.
   */
  private readonly afterNextFrame = (): Promise<void> => {
    if (typeof requestAnimationFrame !== "function") return Promise.resolve();
    return new Promise((done) => {
      let timer: Timer | null = null;
      const settle = () => {
        cancelAnimationFrame(frame);
        this.core.clearTimer(timer);
        this.core.clearTimer(bound);
        done();
      };
      const frame = requestAnimationFrame(() => (timer = this.core.setTimer(settle, 0)));
      const bound = this.core.setTimer(settle, AFTER_FRAME_MAX_MS);
    });
  };

  private startAppend(seq: number, update: Uint8Array): Promise<void> {
    const run = () =>
      this.core.io.persistence.appendUpdate(this.core.docId, update).then(
        () => {
          this.unsettledAppends.delete(seq);
          this.storedRows += 1;
        },
        (error) => {
          if (seq > this.failedAppendSeq) this.failedAppendSeq = seq;
          if (isChannelGone(error)) this.appendsRefusedByClosedChannel = true;
          this.core.reportError(error, "appendUpdate");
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
    const client = this.core.doc.clientID;
    const from = tr.beforeState.get(client) ?? 0;
    const to = tr.afterState.get(client) ?? 0;
    if (to <= from || !this.core.io.onTypedRange) return;
    try {
      this.core.io.onTypedRange(this.core.docId, client, from, to);
    } catch (error) {
      this.core.reportError(error, "onTypedRange");
    }
  }

  // ---- compaction ----

  private compactionDue(): boolean {
    if (this.compacting || this.core.destroyed) return false;
    const cfg = this.core.cfg;
    return (cfg.compactBytes > 0 && this.logBytes > cfg.compactBytes) || this.logLength > cfg.compactThreshold;
  }

  /**
   * Compacts in a task of its own once the page is idle: encoding a long note's whole state takes
   * tens of milliseconds, which would hold up the frame of the key whose append made it due. Closed
   * before then, the note loses nothing: its updates are stored and the next due point compacts.
   */
  compactSoon(): void {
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
        const frame = requestAnimationFrame(() => (timer = this.core.setTimer(run, 0)));
        cancels.push(() => {
          cancelAnimationFrame(frame);
          this.core.clearTimer(timer);
        });
      }
      const bound = this.core.setTimer(run, frames ? COMPACT_IDLE_TIMEOUT_MS : 0);
      cancels.push(() => this.core.clearTimer(bound));
    }
    this.compactionWaits = () => cancels.forEach((cancel) => cancel());
  }

  private async compact(): Promise<void> {
    this.compacting = true;
    try {
      await this.saveSnapshotHoldingAppends();
    } catch (error) {
      this.core.reportError(error, "saveSnapshot");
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
  async saveSnapshotHoldingAppends(): Promise<void> {
    const state = Y.encodeStateAsUpdate(this.core.doc);
    const vector = Y.encodeStateVector(this.core.doc);
    const seq = this.appendSeq;
    const length = this.logLength;
    const bytes = this.logBytes;
    const rows = this.storedRows - this.rowsInSnapshots;
    this.rowsInSnapshots += rows;
    if (this.savesInFlight === 0) this.heldAppends = [];
    this.savesInFlight += 1;
    try {
      await this.core.io.persistence.saveSnapshot(this.core.docId, state, vector, rows);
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

  // ---- the unconfirmed appends ----

  /**
   * The page is going away and cannot wait: sends the updates the store has not confirmed with a
   * request that outlives the page, so that the note's history holds every edit. The file is left
   * to the note's next opening, which writes it from the history: a write sent now could not carry
   * its replica record, and the reopened note would merge the file against a replica that lacks it.
   * True when nothing was waiting or all was sent; a later change (the page stayed) sends again.
   */
  saveOnUnload(): boolean {
    if (this.core.destroyed || this.unloadSentAt === this.observedUpdates || this.unsettledAppends.size === 0) {
      return true;
    }
    const persistence = this.core.io.persistence;
    const append = persistence.appendUpdateOnUnload;
    const update = Y.mergeUpdates([...this.unsettledAppends.values()]);
    if (append === undefined || !append.call(persistence, this.core.docId, update)) return false;
    this.unloadSentAt = this.observedUpdates;
    return true;
  }

  /**
   * The edits the note's history never took because its channel was closed under it (its folder
   * moved or removed outside), as one update; null when the store has every edit but those still
   * on their way.
   */
  editsRefusedByClosedChannel(): Uint8Array | null {
    if (this.core.destroyed || !this.appendsRefusedByClosedChannel || this.unsettledAppends.size === 0) return null;
    return Y.mergeUpdates([...this.unsettledAppends.values()]);
  }

  /** Cancels the compaction waiting for the page to be idle. */
  destroy(): void {
    this.compactionWaits?.();
    this.compactionWaits = null;
  }
}

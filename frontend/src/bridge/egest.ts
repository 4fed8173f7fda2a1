/**
 * Egest: one note's document written to its file, `egestDebounceMs` after the last change, around a
 * two-phase replica store (the pending replica and the text's hash before the write, the confirmed
 * replica after), so a write cut short is recognised at the next opening. A file changed on disk
 * meanwhile is merged first (up to `MAX_WRITE_CONFLICTS` times in a row); a failed write is retried
 * with a growing delay and told to the IO; a write that finds the file gone (`fileMustStay`) makes
 * nothing and hands the text to `keepLeftText` when it is due. Owns the write timer, the failure
 * and conflict counts, and the marks of a file that left its path.
 *
 * Calls the bridge's core, the disk replica, the history and ingest; called by the bridge, and by
 * ingest through its `WriteRequests`.
 */
import * as Y from "yjs";
import { isChannelGone } from "../native/guard";
import { mergeUpdatesApart } from "../native/offThread";
import { MAX_WRITE_CONFLICTS } from "./bridgeConfig";
import { bridgeError, type BridgeCore, type Timer } from "./bridgeCore";
import type { DiskReplica } from "./diskReplica";
import type { Ingest, WriteRequests } from "./ingest";
import type { NoteHistory } from "./noteHistory";

type WriteStep = "done" | "changed" | "written";

const HISTORY_MISSES = "an edit could not be saved to this note's history; the file is not written until it is";

/** How the note's writes reach its file (see `NoteBridgeOptions`). */
export interface EgestOptions {
  durableWrites: boolean;
  fileMustStay: boolean;
  keepLeftText: ((text: string) => Promise<void>) | undefined;
}

export class Egest implements WriteRequests {
  private readonly core: BridgeCore;
  private readonly replica: DiskReplica;
  private readonly history: NoteHistory;
  private readonly merges: Ingest;

  private durableWrites: boolean;
  private readonly fileMustStay: boolean;
  private left = false;
  private readonly keepLeftText: ((text: string) => Promise<void>) | undefined;
  /** When a write first found the file gone, when its text was last kept, and that text's hash. */
  private leftAt: number | null = null;
  private leftKeptAt: number | null = null;
  private leftKeptHash: string | null = null;
  private finalFlush = false;

  private egestTimer: Timer | null = null;
  writeConflicts = 0;
  egestFailures = 0;

  constructor(core: BridgeCore, replica: DiskReplica, history: NoteHistory, merges: Ingest, options: EgestOptions) {
    this.core = core;
    this.replica = replica;
    this.history = history;
    this.merges = merges;
    this.durableWrites = options.durableWrites;
    this.fileMustStay = options.fileMustStay;
    this.keepLeftText = options.keepLeftText;
  }

  setDurableWrites(flag: boolean): void {
    this.durableWrites = flag;
  }

  /** Whether a write found the file gone from the path (see `fileMustStay`). */
  fileLeft(): boolean {
    return this.left;
  }

  egestWaiting(): boolean {
    return this.egestTimer !== null;
  }

  /** (Re)starts the write timer; when it fires the document's text is written to the file. */
  scheduleEgest(): void {
    this.egestAfter(this.core.cfg.egestDebounceMs);
  }

  private egestAfter(ms: number): void {
    if (this.core.destroyed) return;
    this.core.clearTimer(this.egestTimer);
    this.egestTimer = this.core.setTimer(() => {
      this.egestTimer = null;
      void this.core.runExclusive(() => this.runEgest());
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
    const mergeFirst = final && this.merges.cancelWaitingMerge();
    const waiting = this.egestTimer !== null;
    if (!final && !waiting) return this.core.runExclusive(() => {});
    this.core.clearTimer(this.egestTimer);
    this.egestTimer = null;
    return this.core.runExclusive(async () => {
      // A file gone from its path since its change was told or the note opened (renamed from the
      // title, a new note named) has nothing to merge: the closing does not read the path it left.
      if (mergeFirst && (await this.core.fileThere())) await this.merges.runIngest();
      const armed = this.egestTimer !== null;
      this.core.clearTimer(this.egestTimer);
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

  /** Writes the text now even when the file seems to hold it; true when no write failure is left. */
  async writeThrough(): Promise<boolean> {
    if (this.core.destroyed) return false;
    this.core.clearTimer(this.egestTimer);
    this.egestTimer = null;
    await this.core.runExclusive(() => {
      this.core.lastWrittenHash = null;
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
      if (this.core.destroyed) return;
      this.merges.markDirty();
      await this.merges.runIngest();
    }
  }

  private async egestOnce(): Promise<WriteStep> {
    const { core, replica, history } = this;
    if (core.destroyed) return "done";
    const text = core.text.toString();
    const update = Y.encodeStateAsUpdate(core.doc, Y.encodeStateVector(replica.diskDoc));
    const observed = history.observedUpdates;

    if (text.length === 0 && !core.everHadContent) {
      let fileText: string;
      try {
        fileText = await core.io.readFile(core.path);
      } catch {
        console.warn(
          `[bridge] refusing to egest empty over a file it cannot read: ${core.shownPath} (doc ${core.docId})`,
        );
        return "done";
      }
      if (fileText.length > 0) {
        console.warn(`[bridge] refusing to egest empty over non-empty file: ${core.shownPath} (doc ${core.docId})`);
        return "done";
      }
    }

    const hash = await core.hash(text);
    if (core.destroyed) return "done";
    if (hash === core.lastWrittenHash) {
      this.clearWriteFailure();
      Y.applyUpdate(replica.diskDoc, update, "disk");
      if (core.keptNotWritten) {
        replica.persistDiskReplica();
        core.keptNotWritten = false;
      }
      if (history.observedUpdates !== observed) this.scheduleEgest();
      return "done";
    }

    await core.whenPersisted();
    let historyError: Error | null = null;
    if (history.historyMissesAnAppend) {
      try {
        await history.saveSnapshotHoldingAppends();
      } catch (error) {
        core.reportError(error, "saveSnapshot");
      }
      if (history.historyMissesAnAppend) {
        historyError = bridgeError(HISTORY_MISSES);
        if (!this.finalFlush) {
          this.failWrite(historyError);
          return "done";
        }
      }
    }
    if (core.destroyed) return "done";

    const durable = this.durableWrites ? undefined : false;
    const savePending = core.io.persistence.saveDiskReplicaPending;
    let pending: { doc: Y.Doc; generation: number; state: Uint8Array } | null = null;
    if (savePending && historyError === null) {
      const base = { doc: replica.diskDoc, generation: replica.diskGeneration };
      const pendingState = await mergeUpdatesApart([replica.replicaUpdate(), update], Y.mergeUpdates);
      pending = { ...base, state: pendingState };
      if (core.destroyed) return "done";
      const stored = await core.persistQueue
        .catch(() => {})
        .then(() => savePending.call(core.io.persistence, core.docId, pendingState, hash, durable))
        .then(
          () => null,
          (error: unknown) => ({ error }),
        );
      if (stored !== null) {
        this.failWrite(stored.error);
        return "done";
      }
      if (core.destroyed) return "done";
    }

    let answer: string;
    try {
      answer = await core.io.writeFileAtomic(core.path, text, core.diskHash, durable, this.fileMustStay || undefined);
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
      replica.persistDiskReplica();
      await this.keepLeft(text, hash);
      return "done";
    }

    core.lastWrittenHash = core.diskHash = hash;
    this.replica.replicaAssumed = false;
    const generation = replica.diskGeneration;
    // Unless the replica changed since, the update makes it what the pending state holds: its
    // store after the write takes that instead of encoding the whole replica again.
    if (pending?.doc === replica.diskDoc && pending.generation === generation) replica.replicaNext = pending.state;
    try {
      Y.applyUpdate(replica.diskDoc, update, "disk");
    } finally {
      replica.replicaNext = null;
    }
    // The confirmed store also clears the pending pair, so it is stored even when nothing changed.
    if (core.keptNotWritten || generation === replica.diskGeneration) replica.persistDiskReplica();
    core.keptNotWritten = false;
    this.clearWriteFailure();
    if (historyError !== null) this.reportWrittenAheadOfHistory(historyError);
    if (history.observedUpdates !== observed) this.scheduleEgest();
    if (core.io.reindex) {
      try {
        await core.io.reindex(core.path);
      } catch (error) {
        core.reportError(error, "egest:reindex");
      }
    }
    return "written";
  }

  /** Hands `text`, which found no file, to `keepLeftText` when it is due (else writes again then). */
  private async keepLeft(text: string, hash: string): Promise<void> {
    const keep = this.keepLeftText;
    if (keep === undefined || hash === this.leftKeptHash || text === this.replica.diskText.toString()) return;
    const now = Date.now();
    this.leftAt ??= now;
    const cfg = this.core.cfg;
    const due = this.leftKeptAt === null ? this.leftAt + cfg.leftKeepMs : this.leftKeptAt + cfg.leftKeepEveryMs;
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

  // ---- failures ----

  private tellWriteFailed(error: unknown): void {
    try {
      this.core.io.onWriteFailed?.(this.core.path, error, this.egestFailures);
    } catch (thrown) {
      this.core.reportError(thrown, "egest:onWriteFailed");
    }
  }

  private failWrite(error: unknown): void {
    if (isChannelGone(error)) return;
    this.egestFailures += 1;
    this.core.reportError(error, "egest:write");
    this.tellWriteFailed(error);
    this.scheduleEgestRetry();
  }

  private scheduleEgestRetry(): void {
    if (this.core.destroyed) return;
    const cfg = this.core.cfg;
    this.egestAfter(Math.min(cfg.egestRetryMaxMs, cfg.egestRetryBaseMs * 2 ** Math.max(0, this.egestFailures - 1)));
  }

  private clearWriteFailure(): void {
    if (this.egestFailures === 0) return;
    this.egestFailures = 0;
    try {
      this.core.io.onWriteRecovered?.(this.core.path);
    } catch (error) {
      this.core.reportError(error, "egest:onWriteRecovered");
    }
  }

  private reportWrittenAheadOfHistory(error: Error): void {
    console.error(
      `[bridge] wrote ${this.core.shownPath} ahead of its history (doc ${this.core.docId}): an edit could not be saved to the history, so the file was written anyway to keep the text`,
    );
    this.egestFailures += 1;
    this.core.reportError(error, "egest:history");
    this.tellWriteFailed(error);
  }

  /** Cancels the write waiting on its timer. */
  destroy(): void {
    this.core.clearTimer(this.egestTimer);
    this.egestTimer = null;
  }
}

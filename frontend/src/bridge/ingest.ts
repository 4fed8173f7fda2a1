/**
 * Ingest: the file's text merged into one note's document. A change on disk is read after
 * `ingestDebounceMs` and merged in three ways through the disk replica, so edits made here at the
 * same time survive; a file that would clear or blank the note, or one too large, is refused; a
 * rewrite of most of the note takes a recovery snapshot first; a file with no history here is kept
 * beside the note (`keepFileBeside`), deleting nothing. Owns the merge's timer and its marks (what
 * to tell, what was refused, the opening's reconcile).
 *
 * Calls the bridge's core, the disk replica, the history and the merges (`textDiff`, `keepAllMerge`,
 * `sameGapLines`); asks for a write through the `WriteRequests` it is given (egest). Called by the
 * bridge, the opening and egest.
 */
import * as Y from "yjs";
import { bridgeError, type BridgeCore, type Timer } from "./bridgeCore";
import type { DiskReplica } from "./diskReplica";
import { fileWouldBlank } from "./fileWouldBlank";
import { keepAllMerge, lineEndingOf, type Insert } from "./keepAllMerge";
import type { NoteHistory } from "./noteHistory";
import { loadScratch } from "./replicaFit";
import { deleteMarkedLines, markLines, sameGapLines } from "./sameGapLines";
import { applyDiff, changeRatio, charDiff, lineDiff, onlyAdds } from "./textDiff";
import { visibleRuns } from "./textItems";

/** How a merge asks for the document's text to be written to the file. */
export interface WriteRequests {
  /** (Re)starts the write timer. */
  scheduleEgest(): void;
  /** Whether a write is waiting on its timer. */
  egestWaiting(): boolean;
}

export class Ingest {
  private readonly core: BridgeCore;
  private readonly replica: DiskReplica;
  private readonly history: NoteHistory;
  private readonly writes: WriteRequests;

  private ingestTimer: Timer | null = null;
  private ingestDirty = false;
  /** The hash of an empty text, taken once when first needed. */
  private emptyHash: Promise<string> | null = null;
  private oversizeReported = false;
  private truncateReported = false;
  private diskMergedUnreported = false;
  private ingestUnreadable = false;
  reconcileOnOpen = false;
  keepAllOnOpen = false;
  private keepAllThisPass = false;
  private fileKeptUnreported = false;

  constructor(core: BridgeCore, replica: DiskReplica, history: NoteHistory, writes: WriteRequests) {
    this.core = core;
    this.replica = replica;
    this.history = history;
    this.writes = writes;
  }

  /** Schedules a merge of the file's text after `ingestDebounceMs`. */
  ingest(): void {
    if (this.core.destroyed) return;
    this.ingestDirty = true;
    this.core.clearTimer(this.ingestTimer);
    this.ingestTimer = this.core.setTimer(() => {
      this.ingestTimer = null;
      void this.core.runExclusive(() => this.runIngest());
    }, this.core.cfg.ingestDebounceMs);
  }

  /** Merges the file's text now; true when it (or an earlier untold merge) changed the document. */
  async ingestNow(): Promise<boolean> {
    this.core.clearTimer(this.ingestTimer);
    this.ingestTimer = null;
    this.ingestDirty = true;
    const changed = await this.core.runExclusive(() => this.runIngest());
    const answer = changed || this.diskMergedUnreported;
    this.diskMergedUnreported = false;
    return answer;
  }

  /** Cancels the merge waiting on its timer; true when one was waiting (it is then to be run now). */
  cancelWaitingMerge(): boolean {
    if (this.ingestTimer === null) return false;
    this.core.clearTimer(this.ingestTimer);
    this.ingestTimer = null;
    return true;
  }

  /** Marks the file as changed, for the next `runIngest`. */
  markDirty(): void {
    this.ingestDirty = true;
  }

  /** Whether the last read of the file failed. */
  lastIngestUnreadable(): boolean {
    return this.ingestUnreadable;
  }

  /** Whether a keep-beside merge changed the document since the last call. */
  takeFileKept(): Promise<boolean> {
    return this.core.runExclusive(() => {
      const kept = this.fileKeptUnreported;
      this.fileKeptUnreported = false;
      return kept;
    });
  }

  /** Merges the file's text when it changed; a file gone from its path by then has nothing to merge. */
  async runIngest(): Promise<boolean> {
    for (;;) {
      if (this.core.destroyed || !this.ingestDirty) return false;
      this.ingestDirty = false;
      let fileText: string;
      try {
        fileText = await this.core.io.readFile(this.core.path);
      } catch (error) {
        this.ingestUnreadable = true;
        // A file renamed or removed since its change was told has nothing to merge: the note on
        // screen follows it or tells it was deleted, and one closing is written from its editor.
        // One there that cannot be read is reported, open or closing.
        if (!(await this.core.fileThere()))
          console.info(`[bridge] ${this.core.shownPath} is not there to merge`, error);
        else this.core.reportError(error, "ingest:readFile");
        return false;
      }
      if (this.core.destroyed) return false;
      this.ingestUnreadable = false;
      const reconciling = this.reconcileOnOpen;
      this.reconcileOnOpen = false;
      this.keepAllThisPass = (reconciling && this.keepAllOnOpen) || this.core.keptNotWritten;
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
    if (this.core.destroyed || this.writes.egestWaiting() || this.fileEmptied(fileText)) return;
    if (this.core.cfg.maxIngestBytes > 0 && fileText.length > this.core.cfg.maxIngestBytes) return;
    const docText = this.core.text.toString();
    if (docText.length > 0 && docText !== fileText) this.writes.scheduleEgest();
  }

  /** The file is empty where it held text when it and the document last agreed. */
  private fileEmptied(fileText: string): boolean {
    return fileText.length === 0 && this.replica.diskText.length > 0 && !this.replica.replicaAssumed;
  }

  private applyInserts(inserts: Insert[]): void {
    if (inserts.length === 0) return;
    const text = this.core.text;
    this.core.doc.transact(() => {
      for (let i = inserts.length - 1; i >= 0; i -= 1) text.insert(inserts[i][0], inserts[i][1]);
    }, "disk");
  }

  /** After a merge: when the document's text is not the file's, the file gets it. */
  private writeIfFileBehind(fileText: string): void {
    if (this.core.text.toString() !== fileText) this.writes.scheduleEgest();
  }

  private async ingestFileText(fileText: string): Promise<boolean | "again"> {
    const core = this.core;
    const max = core.cfg.maxIngestBytes;
    if (max > 0 && fileText.length > max) {
      core.diskHash = await core.hash(fileText);
      if (!this.oversizeReported) {
        this.oversizeReported = true;
        const size = (fileText.length / 1_048_576).toFixed(1);
        const limit = Math.round(max / 1_048_576);
        core.reportError(
          bridgeError(`${core.shownPath} is ${size} MB (> ${limit} MB): refusing to ingest it`),
          "ingest:oversize",
        );
      }
      return false;
    }
    this.oversizeReported = false;

    const fileHash = await core.hash(fileText);
    if (core.destroyed) return false;
    core.diskHash = fileHash;
    if (fileHash === core.lastWrittenHash) return false;

    const docText = core.text.toString();
    if (docText === fileText) {
      core.lastWrittenHash = fileHash;
      this.replica.replicaAssumed = false;
      this.replica.markDiskEqualsDoc();
      return false;
    }

    if (!core.cfg.allowTruncateFromDisk) {
      const empty = fileText.length === 0;
      // Empty as it was when it and the document last agreed, the file has not changed: the
      // document's text is its own, not written yet (a note renamed before its first save), and
      // the open's reconcile writes it.
      if (empty && !this.fileEmptied(fileText)) {
        // What the file holds: the write of the document's text is not yet done.
        core.lastWrittenHash = fileHash;
        return false;
      }
      if (empty ? docText.length > 0 : fileWouldBlank(docText, fileText, core.path)) {
        if (!this.truncateReported) {
          this.truncateReported = true;
          const what = empty ? "is 0 bytes" : "has no body";
          core.reportError(
            bridgeError(`${core.shownPath} ${what}: refusing to clear a doc holding ${docText.length} chars`),
            "ingest:truncate",
          );
          try {
            core.io.onIngestRefused?.(core.path);
          } catch (error) {
            console.error("[bridge] the refusal could not be told", error);
          }
        }
        return false;
      }
      this.truncateReported = false;
    }

    if (docText.length === 0 && !core.everHadContent && !core.seedOnOpen) {
      if (core.unseededFile !== null && fileText.length > 0) core.unseededFile = fileText;
      return false;
    }

    if (this.keepAllThisPass) {
      const { inserts, bothVersions } = keepAllMerge(docText, fileText);
      this.applyInserts(inserts);
      this.replica.markDiskEqualsDocUnstored();
      core.lastWrittenHash = fileHash;
      core.keptNotWritten = true;
      if (bothVersions > 0) {
        core.reportError(
          bridgeError(
            `${core.shownPath}: kept both versions of ${bothVersions} changed line(s), the note's and the file's, one after the other; remove the one not wanted`,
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
    if (this.core.lastWrittenHash === null) return false;
    this.emptyHash ??= this.core.hash("");
    return this.core.lastWrittenHash === (await this.emptyHash);
  }

  /** Merges the file through the replica: the file's edits become operations on the shared base. */
  private async threeWayMerge(docText: string, fileText: string): Promise<boolean | "again"> {
    const { core, replica, history } = this;
    const replicaText = replica.diskText.toString();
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
    const rewrite = base.length > 0 && changeRatio(diffs, base.length, fileText.length) > core.cfg.largeDiffRatio;
    if (rewrite && !overNote) diffs = lineDiff(base, fileText);

    if (rewrite) {
      const observed = history.observedUpdates;
      const generation = replica.diskGeneration;
      try {
        await history.saveSnapshotHoldingAppends();
        history.recoverySnapshotTaken = true;
      } catch (error) {
        core.reportError(error, "ingest:recoverySnapshot");
      }
      if (core.destroyed) return false;
      if (history.observedUpdates !== observed || replica.diskGeneration !== generation) return "again";
    }

    if (overNote) {
      core.doc.transact(() => applyDiff(core.text, diffs), "disk");
      replica.markDiskEqualsDoc();
      this.diskMergedUnreported = true;
      this.writeIfFileBehind(fileText);
      return true;
    }

    const scratch = loadScratch(Y.encodeStateAsUpdate(replica.diskDoc), "disk");
    try {
      const generation = replica.diskGeneration;
      // A line the note and the file each added at one place is kept once, the file's copy.
      const shared = markLines(core.text, sameGapLines(base, core.text.toString(), fileText));
      scratch.transact(() => applyDiff(scratch.getText("content"), diffs), "disk");
      if (!(await replica.recordReplicaNow(scratch)) || core.destroyed) return false;
      if (replica.diskGeneration !== generation) return "again";
      const before = Y.encodeStateVector(replica.diskDoc);
      replica.suppressReplicaSave = true;
      try {
        Y.applyUpdate(replica.diskDoc, Y.encodeStateAsUpdate(scratch, before), "disk");
      } finally {
        replica.suppressReplicaSave = false;
      }
      Y.applyUpdate(core.doc, Y.encodeStateAsUpdate(replica.diskDoc, Y.encodeStateVector(core.doc)), "disk");
      // A transaction of its own: edits by position inside one that took in another's items would
      // go by the text's stale position cache.
      if (shared.length > 0) core.doc.transact(() => deleteMarkedLines(core.text, shared), "disk");
      if (rewrite) {
        const kept = this.keepOwnTextOnOwnLines(Y.decodeStateVector(before));
        if (kept > 0) {
          core.reportError(
            bridgeError(
              `${core.shownPath}: kept ${kept} character(s) the file did not have beside a rewrite of most of the note`,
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
    const text = this.core.text;
    const now = Y.decodeStateVector(Y.encodeStateVector(this.replica.diskDoc));
    const docText = text.toString();
    const HAD = 0;
    const ADDED = 1;
    const OWN = 2;
    const kind = new Uint8Array(docText.length);
    for (const run of visibleRuns(text)) {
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
      this.core.doc.transact(() => {
        for (let i = breaks.length - 1; i >= 0; i -= 1) text.insert(breaks[i], eol);
      }, "disk");
    }
    if (own > 0) this.writes.scheduleEgest();
    return own;
  }

  /**
   * Merges a file's text that has no history here beside a document that got content from
   * elsewhere: nothing is deleted. Answers the count of lines kept in both versions, or null when
   * nothing was merged.
   */
  keepFileBeside(fileText: string): Promise<number | null> {
    const core = this.core;
    return core.runExclusive(async () => {
      if (core.destroyed) return null;
      const docText = core.text.toString();
      if (fileText === docText) {
        this.replica.markDiskEqualsDoc();
        return null;
      }
      const max = core.cfg.maxIngestBytes;
      if (fileText.length === 0 || (max > 0 && fileText.length > max)) return null;
      const fileHash = await core.hash(fileText);
      if (core.destroyed) return null;
      const normalised = core.text.toString().includes("\r\n") ? fileText : fileText.replace(/\r\n/g, "\n");
      const current = core.text.toString();
      const differed = normalised !== current;
      let both = 0;
      if (differed) {
        const { inserts, bothVersions } = keepAllMerge(current, normalised);
        this.applyInserts(inserts);
        both = bothVersions;
        this.fileKeptUnreported = true;
        this.diskMergedUnreported = true;
      }
      this.replica.markDiskEqualsDocUnstored();
      core.diskHash = core.lastWrittenHash = fileHash;
      core.keptNotWritten = true;
      this.writes.scheduleEgest();
      const message = !differed
        ? `${core.shownPath}: a copy with no history here differed from the channel's only in line endings; the channel's are used`
        : `${core.shownPath}: a copy with no history here differed from the channel's; kept both texts` +
          (both > 0 ? `, ${both} changed line(s) in both versions, one after the other` : "") +
          "; nothing deleted";
      core.reportError(bridgeError(message), "cold:keepBoth");
      return both;
    });
  }

  /** Cancels the merge waiting on its timer. */
  destroy(): void {
    this.core.clearTimer(this.ingestTimer);
    this.ingestTimer = null;
  }
}

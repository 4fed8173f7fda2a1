/**
 * Pictures and other binary files of a synced channel travel as whole files, not as documents.
 * `PictureSync` (one per synced channel) brings the files on disk, the server's picture list and
 * the channel's picture sync record into agreement in passes: it downloads, uploads, replaces,
 * moves, deletes, makes copies beside files changed on both sides, or holds back. It never loses a
 * file: anything uncertain waits, is put back, or is kept as a copy, and every local write that
 * replaces a file carries the hash that file must still have.
 *
 * This module owns the passes' order and scheduling (a pass 800 ms after a change, one at a time),
 * the pass's sequence of steps, and the moves and removals of whole folders. The steps are in
 * `pictureSyncArrivals`, `pictureSyncSettle`, `pictureSyncDownloads`, `pictureSyncUploads`,
 * `pictureSyncDeletions` and `pictureSyncTell`, over `pictureSyncPass` (one pass's state),
 * `pictureSyncContext` (what passes share) and `pictureSyncDeps` (what it needs of the host).
 */
import { fileKindOf } from "../native/fileTypes";
import { pathKey } from "./pathKey";
import type { ServerPicture } from "./pictureDecision";
import { settleAll } from "./pictureSyncArrivals";
import { pictureSyncContext, refusedFiles, type PictureSyncContext } from "./pictureSyncContext";
import {
  removeDeferred,
  removeRemaining,
  sendDeletions,
  sendLocalMoves,
  takeServerDeletions,
} from "./pictureSyncDeletions";
import type { CensusFile, PictureSyncDeps } from "./pictureSyncDeps";
import { nameOf, parentOf, zeroCounts, type Pass, type PassCounts } from "./pictureSyncPass";
import type { RefusedPicture } from "./pictureSyncRefused";
import { recordPresumedLost } from "./pictureSyncSettle";
import { tell } from "./pictureSyncTell";
import { uploadNew } from "./pictureSyncUploads";

const DEBOUNCE_MS = 800;

const isUnder = (path: string, folder: string) => folder === "" || pathKey(path).startsWith(`${pathKey(folder)}/`);

/** Picture sync of one channel. */
export class PictureSync {
  private cache = new Map<string, CensusFile>();
  private readonly c: PictureSyncContext;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private firstWaitingAt: number | null = null; // the first call the timer has not served yet
  private passWaiting = false; // a scheduled pass is queued and has not started
  private chain: Promise<unknown> = Promise.resolve();

  constructor(private readonly deps: PictureSyncDeps) {
    this.c = pictureSyncContext(deps);
  }

  /** One pass; answers what it did (zero counts when it stopped on an error). */
  reconcile(): Promise<PassCounts> {
    return this.enqueue(() => this.guardedPass());
  }

  /**
   * A pass 800 ms after the last call, while the channel is current; in a burst that goes on (a
   * teammate's hundreds of uploads, each telling of itself) a pass starts 800 ms after the first
   * call still waiting, so transfers follow the burst instead of starting at its end. A pass asked
   * for while one waits to start is that pass: it reads the disk and the server when it starts.
   */
  scheduleReconcile(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (!this.deps.isCurrent()) {
      this.firstWaitingAt = null;
      return;
    }
    const now = Date.now();
    this.firstWaitingAt ??= now;
    const wait = Math.max(0, Math.min(DEBOUNCE_MS, this.firstWaitingAt + DEBOUNCE_MS - now));
    this.timer = setTimeout(() => {
      this.timer = null;
      this.firstWaitingAt = null;
      if (!this.deps.isCurrent() || this.passWaiting) return;
      this.passWaiting = true;
      void this.enqueue(() => {
        this.passWaiting = false;
        return this.guardedPass();
      });
    }, wait);
  }

  /**
   * The channel said its files changed on the server (a teammate's upload among them): a pass
   * bringing pictures down lists the server again soon; otherwise a pass is scheduled, as for a
   * change here, without waiting for the registry's pull that follows the word (which holds back a
   * burst's pull up to a second). A burst of words asks for one pass at a time, as a burst of
   * changes here does.
   */
  serverChanged(): void {
    this.c.serverChangedSinceList = true;
    if (this.c.wakeArrivals) this.c.wakeArrivals();
    else if (!this.passWaiting) this.scheduleReconcile();
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.firstWaitingAt = null;
  }

  hasPendingReconcile(): boolean {
    return this.timer !== null;
  }

  /** Access changed: files refused with 403 are tried again in a pass soon. */
  accessChanged(): void {
    this.c.refused.clear();
    this.scheduleReconcile();
  }

  /** The files the server refused for their contents or for storage, sorted by path. */
  refusedFiles(): RefusedPicture[] {
    return refusedFiles(this.c);
  }

  /** The workspace has room again: uploads are no longer held. */
  storageRoomAgain(): void {
    this.c.storageFullAt = null;
  }

  /** True when every server picture under `folder` has the record's hash; false on any error. */
  onlyAgreedUnder(folder: string): Promise<boolean> {
    return this.enqueue(async () => {
      try {
        const [server, record] = await Promise.all([this.deps.listServer(), this.deps.loadRecord()]);
        return server.filter((s) => isUnder(s.path, folder)).every((s) => record.pictures[s.id]?.sha256 === s.sha256);
      } catch {
        return false;
      }
    });
  }

  /** The record's ids of pictures under `folder`. */
  agreedIdsUnder(folder: string): Promise<string[]> {
    return this.enqueue(async () => {
      const record = await this.deps.loadRecord();
      return Object.entries(record.pictures)
        .filter(([, r]) => isUnder(r.path, folder))
        .map(([id]) => id);
    });
  }

  /**
   * Before the registry moves or removes folders: the pictures directly in a moved folder follow it
   * on disk and in the record; those directly in a removed folder go to the channel trash.
   */
  picturesLeaving(change: { moves: { from: string; to: string }[]; removals: string[] }): Promise<void> {
    return this.enqueue(async () => {
      const d = this.deps;
      const record = await d.loadRecord();
      const types = d.fileTypes();
      let changed = false;
      for (const { from, to } of change.moves) {
        for (const [, r] of Object.entries(record.pictures)) {
          if (pathKey(parentOf(r.path)) !== pathKey(from)) continue;
          const target = to === "" ? nameOf(r.path) : `${to}/${nameOf(r.path)}`;
          if (await d.moveLocal(r.path, target, r.sha256).catch(() => false)) {
            r.path = target;
            changed = true;
          }
        }
      }
      const stamp = d.stamp();
      for (const folder of change.removals) {
        for (const [id, r] of Object.entries(record.pictures)) {
          if (pathKey(parentOf(r.path)) !== pathKey(folder) || fileKindOf(types, r.path) !== "file") continue;
          await d.trashLocal(r.path, r.sha256, stamp).catch(() => false);
          delete record.pictures[id];
          changed = true;
        }
      }
      if (changed) await d.saveRecord(record);
    });
  }

  private async guardedPass(): Promise<PassCounts> {
    try {
      return await this.pass();
    } catch (error) {
      console.warn("[pictures] the pass stopped; it runs again on the next change", error);
      return zeroCounts();
    }
  }

  private enqueue<T>(step: () => Promise<T>): Promise<T> {
    const run = this.chain.then(step, step);
    this.chain = run.catch(() => undefined);
    return run;
  }

  private async pass(): Promise<PassCounts> {
    const d = this.deps;
    const counts = zeroCounts();
    for (const [key, refusal] of this.c.refusedContents)
      if (refusal.reason === "storage") this.c.refusedContents.delete(key);
    const types = d.fileTypes();
    const isPicture = (path: string) => fileKindOf(types, path) === "file";
    let server: ServerPicture[];
    const listStarted = Date.now();
    this.c.serverChangedSinceList = false;
    try {
      server = (await d.listServer()).filter((s) => isPicture(s.path));
    } catch (error) {
      console.warn("[pictures] the server's list failed; no pass this time", error);
      return counts;
    }
    if (!d.isCurrent()) return counts;

    const record = await d.loadRecord();
    const known = new Map(this.cache);
    for (const r of Object.values(record.pictures)) {
      if (r.size !== undefined && r.mtimeMs !== undefined && !known.has(r.path)) {
        known.set(r.path, { path: r.path, size: r.size, mtimeMs: r.mtimeMs, sha256: r.sha256 });
      }
    }
    const census = await d.census([...known.values()]);
    if (d.fileTypes() !== types || !d.isCurrent()) return counts;
    this.cache = new Map(census.pictures.map((f) => [f.path, f]));
    counts.tooBig = census.tooBig.length;
    const pass: Pass = {
      counts,
      record,
      disk: new Map(census.pictures.filter((f) => isPicture(f.path)).map((f) => [pathKey(f.path), f])),
      tooBig: new Set(census.tooBig.map(pathKey)),
      unreadable: census.unreadable ?? [],
      taken: new Set([
        ...census.pictures.map((f) => pathKey(f.path)),
        ...census.tooBig.map(pathKey),
        ...server.map((s) => pathKey(s.path)),
        ...Object.values(record.pictures).map((r) => pathKey(r.path)),
      ]),
      handled: new Set(),
      copies: [],
      deletions: [],
      deferred: [],
      overCap: [],
      storageMessage: null,
      label: null,
    };

    const copiesHeld = recordPresumedLost(this.c, server, pass);
    await settleAll(this.c, server, pass, copiesHeld, isPicture, { at: listStarted, ms: Date.now() - listStarted });
    if (!d.isCurrent()) return counts;
    await sendDeletions(this.c, pass);
    await sendLocalMoves(this.c, pass);
    await removeRemaining(this.c, pass);
    if (!d.isCurrent()) return counts;
    await takeServerDeletions(this.c, server, pass);
    await uploadNew(this.c, pass);
    await removeDeferred(this.c, pass);
    if (!d.isCurrent()) return counts;
    tell(this.c, pass);
    await d.saveRecord(record);
    const said = Object.entries(counts).filter(([, n]) => n > 0);
    if (said.length > 0) console.info(`[pictures] pass: ${said.map(([name, n]) => `${name} ${n}`).join(", ")}`);
    return counts;
  }
}

/**
 * Pictures and other binary files of a synced channel travel as whole files, not as documents.
 * `PictureSync` (one per synced channel) brings the files on disk, the server's picture list and
 * the channel's picture sync record into agreement in passes: it downloads, uploads, replaces,
 * moves, deletes, makes copies beside files changed on both sides, or holds back. It never loses a
 * file: anything uncertain waits, is put back, or is kept as a copy, and every local write that
 * replaces a file carries the hash that file must still have.
 */
import { fileKindOf, type FileTypeList } from "../native/fileTypes";
import { ApiError, type PictureWriteAnswer } from "../server/serverClient";
import { refusalWords } from "./channelRegistry";
import { pathKey } from "./pathKey";
import type { DiskDeleteAccident } from "./closedDeletes";
import { labelledCopyPath } from "./conflictCopyName";
import { pictureAction, type ServerPicture } from "./pictureDecision";
import { runPool } from "./runPool";
import { PictureReadAhead, type ReadAnswer } from "./pictureSyncBatches";
import type { AgreedPicture, PictureSyncRecord } from "./pictureSyncRecord";
import { setRefusedPictures, type RefusedPicture } from "./pictureSyncRefused";

/** The largest file that syncs: 20 MB. */
export const PICTURE_CAP_BYTES = 20_971_520;
const STORAGE_HOLD_MS = 600_000;
const DEBOUNCE_MS = 800;
const LOST_RECORD_THRESHOLD = 10;
/** Pictures uploaded at once in a pass. */
const UPLOADS_AT_ONCE = 8;
/** Pictures brought down at once in a pass: more than go up, as each also waits for its write here. */
const DOWNLOADS_AT_ONCE = 16;
/** Times a pass lists the server again for pictures that arrived while it brought others down. */
const ARRIVAL_LISTS = 40;
/** The least time between two of a pass's lists, and how many times a list's own time it leaves between them. */
const LIST_GAP_MS = 150;
const LIST_GAP_FACTOR = 4;

/** A file the census found: its path, size, modification time and hash. */
export interface CensusFile {
  path: string;
  size: number;
  mtimeMs: number;
  sha256: string;
}

/** The census of the channel's files of kind "file". */
export interface PictureCensus {
  pictures: CensusFile[];
  tooBig: string[];
  /** Files that could not be hashed and folders that could not be listed (ending in "/"). */
  unreadable?: string[];
}

/** What a pass did, by kind. */
export interface PassCounts {
  uploaded: number;
  downloaded: number;
  removed: number;
  deletedOnServer: number;
  movedOnServer: number;
  conflicts: number;
  copies: number;
  kept: number;
  refused: number;
  held: number;
  waiting: number;
  tooBig: number;
  overCap: number;
  storageFull: number;
}

const zeroCounts = (): PassCounts => ({
  uploaded: 0,
  downloaded: 0,
  removed: 0,
  deletedOnServer: 0,
  movedOnServer: 0,
  conflicts: 0,
  copies: 0,
  kept: 0,
  refused: 0,
  held: 0,
  waiting: 0,
  tooBig: 0,
  overCap: 0,
  storageFull: 0,
});

/** A move done here that the server refused. */
export interface RefusedPictureMove {
  from: string;
  to: string;
  words: string;
  /** True when the file was put back at its old path. */
  back: boolean;
}

/** What a pass needs of this computer, the server and the engine. */
export interface PictureSyncDeps {
  isCurrent(): boolean;
  listServer(): Promise<ServerPicture[]>;
  census(known: CensusFile[]): Promise<PictureCensus>;
  readLocal(path: string): Promise<Uint8Array>;
  /** Each file's bytes, or why it could not be read, in order. */
  readLocalMany(paths: string[]): Promise<ReadAnswer[]>;
  /** "written", or the host's other answer ("exists", "changed"). */
  writeLocal(path: string, bytes: Uint8Array, expectedSha: string | null): Promise<string>;
  trashLocal(path: string, sha: string, stamp: string): Promise<boolean>;
  moveLocal(from: string, to: string, sha: string): Promise<boolean>;
  upload(folderId: string | null, name: string, bytes: Uint8Array): Promise<PictureWriteAnswer>;
  replace(id: string, bytes: Uint8Array, expectedSha: string): Promise<PictureWriteAnswer>;
  remove(id: string, sha: string): Promise<PictureWriteAnswer>;
  move(id: string, folderId: string | null, name: string, sha: string): Promise<PictureWriteAnswer>;
  download(id: string): Promise<Uint8Array>;
  /** The registry's id of a folder (any case); null for the top level; undefined when not registered. */
  folderIdOf(folderPath: string): string | null | undefined;
  dirExists(folderPath: string): Promise<boolean>;
  loadRecord(): Promise<PictureSyncRecord>;
  saveRecord(record: PictureSyncRecord): Promise<void>;
  /** The current time in ISO form with ":" and "." replaced by "-". */
  stamp(): string;
  fileTypes(): FileTypeList;
  sha256(bytes: Uint8Array): Promise<string>;
  computerName(): Promise<string>;
  /** The accident check before deleting for everyone: an accident, and the files a cloud provider took off. */
  deletionSignature(paths: string[]): Promise<{ accident: DiskDeleteAccident | null; evicted: string[] }>;
  /** The channel's folder, under which the process-wide refused list keeps its files. */
  channelPath?: string;
  now?(): number;
  onCopiesHeld?(count: number): void;
  onDeletionsHeld?(count: number, accident: DiskDeleteAccident): void;
  onMovesRefused?(moves: RefusedPictureMove[]): void;
  onTooLarge?(paths: string[]): void;
  onConflictCopy?(copy: { path: string; copy: string; synced: boolean }): void;
  onStorageFull?(message: string): void;
  onRefusedChanged?(files: RefusedPicture[]): void;
}

const parentOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");
const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);
const refusalKey = (path: string, sha: string) => `${pathKey(path)}\n${sha}`;
const isUnder = (path: string, folder: string) => folder === "" || pathKey(path).startsWith(`${pathKey(folder)}/`);

/** The label a copy made here carries: this computer's name, or "another computer" when unusable. */
export function computerLabel(name: string): string {
  const label = name.replace(/\p{Cf}/gu, "").trim();
  // eslint-disable-next-line no-control-regex
  const unusable = /[/\\:*?"<>|\u0000-\u001f\u007f]/.test(label) || /^\.+$/.test(label);
  return label === "" || [...label].length > 40 || unusable ? "another computer" : label;
}

const pictureOf = (answer: PictureWriteAnswer): ServerPicture | null => {
  const p = answer.picture as Partial<ServerPicture> | undefined;
  return p && typeof p.id === "string" && typeof p.sha256 === "string" && typeof p.path === "string"
    ? { id: p.id, path: p.path, sha256: p.sha256, size: p.size ?? 0, folderId: p.folderId ?? null }
    : null;
};

/** One pass's working state. */
interface Pass {
  counts: PassCounts;
  record: PictureSyncRecord;
  /** Disk files by path key. */
  disk: Map<string, CensusFile>;
  tooBig: Set<string>;
  unreadable: string[];
  /** Every path key seen this pass: copies are named clear of them. */
  taken: Set<string>;
  /** Path keys of disk files that are dealt with (not new pictures). */
  handled: Set<string>;
  copies: { path: string; copy: string }[];
  deletions: { id: string; path: string; sha: string }[];
  deferred: { oldId: string; oldSha: string; path: string }[];
  overCap: string[];
  storageMessage: string | null;
  label: string | null;
}

/** Picture sync of one channel. */
export class PictureSync {
  private cache = new Map<string, CensusFile>();
  private readonly refused = new Set<string>();
  private readonly nameTaken = new Set<string>();
  private readonly refusedContents = new Map<string, RefusedPicture & { sha256: string }>();
  private lastRefusedTold = "[]";
  private readonly toldTooLarge = new Set<string>();
  private copiesHeldTold = false;
  private readonly toldStuckMoves = new Set<string>();
  private storageFullAt: number | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private firstWaitingAt: number | null = null; // the first call the timer has not served yet
  private passWaiting = false; // a scheduled pass is queued and has not started
  private serverChangedSinceList = false; // the channel said it changed after the last list began
  private wakeArrivals: (() => void) | null = null; // set while a pass brings pictures down
  private chain: Promise<unknown> = Promise.resolve();

  constructor(private readonly deps: PictureSyncDeps) {}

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
    this.serverChangedSinceList = true;
    if (this.wakeArrivals) this.wakeArrivals();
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
    this.refused.clear();
    this.scheduleReconcile();
  }

  /** The files the server refused for their contents or for storage, sorted by path. */
  refusedFiles(): RefusedPicture[] {
    return [...this.refusedContents.values()]
      .map(({ path, reason }) => ({ path, reason }))
      .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  }

  /** The workspace has room again: uploads are no longer held. */
  storageRoomAgain(): void {
    this.storageFullAt = null;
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

  private now(): number {
    return this.deps.now?.() ?? Date.now();
  }

  private storageHeld(): boolean {
    if (this.storageFullAt === null) return false;
    if (this.now() - this.storageFullAt < STORAGE_HOLD_MS) return true;
    this.storageFullAt = null;
    return false;
  }

  private async pass(): Promise<PassCounts> {
    const d = this.deps;
    const counts = zeroCounts();
    for (const [key, refusal] of this.refusedContents)
      if (refusal.reason === "storage") this.refusedContents.delete(key);
    const types = d.fileTypes();
    const isPicture = (path: string) => fileKindOf(types, path) === "file";
    let server: ServerPicture[];
    const listStarted = Date.now();
    this.serverChangedSinceList = false;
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

    const copiesHeld = this.recordPresumedLost(server, pass);
    await this.settleAll(server, pass, copiesHeld, isPicture, { at: listStarted, ms: Date.now() - listStarted });
    if (!d.isCurrent()) return counts;
    await this.sendDeletions(pass);
    await this.sendLocalMoves(pass);
    await this.removeRemaining(pass);
    if (!d.isCurrent()) return counts;
    await this.takeServerDeletions(server, pass);
    await this.uploadNew(pass);
    await this.removeDeferred(pass);
    if (!d.isCurrent()) return counts;
    this.tell(pass);
    await d.saveRecord(record);
    const said = Object.entries(counts).filter(([, n]) => n > 0);
    if (said.length > 0) console.info(`[pictures] pass: ${said.map(([name, n]) => `${name} ${n}`).join(", ")}`);
    return counts;
  }

  /**
   * Brings the server's pictures into agreement a few at a time, so that transfers overlap. While
   * they come down a teammate's burst may go on adding more: the server is listed again once the
   * channel says it changed (while pictures come down or the last list found new ones), with a gap
   * between lists of at least 150 ms and four times the last list's own time, or at once when the
   * pictures listed are done and some came down; and only while fewer are waiting than are
   * transferred at once. The pictures new to this pass that meet nothing here (no record, no file
   * at their path) come down in the same pass, as they are uploaded rather than one pass later;
   * anything else new waits for the next pass, which reads the disk again. All of them join
   * `server`, so the rest of the pass counts them as listed.
   */
  private settleAll(
    server: ServerPicture[],
    pass: Pass,
    copiesHeld: boolean,
    isPicture: (path: string) => boolean,
    lastList: { at: number; ms: number },
  ): Promise<void> {
    const d = this.deps;
    const queue = [...server];
    const seen = new Set(server.map((s) => s.id));
    let running = 0;
    let listing = false;
    let lists = 0;
    let downloadedAtList = pass.counts.downloaded;
    let listFoundNew = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const arrivalsOf = (listed: ServerPicture[]) => {
      const fresh = listed.filter((s) => !seen.has(s.id) && isPicture(s.path));
      listFoundNew = fresh.length > 0;
      for (const s of fresh) seen.add(s.id);
      server.push(...fresh);
      return fresh.filter((s) => {
        const key = pathKey(s.path);
        const clear = !pass.record.pictures[s.id] && !pass.taken.has(key);
        // Left to the next pass: no upload of this pass takes the path meanwhile.
        if (!clear) pass.handled.add(key);
        pass.taken.add(key);
        return clear;
      });
    };
    return new Promise<void>((done, fail) => {
      // A step that throws ends the pass once the transfers under way are over.
      let failure: { error: unknown } | null = null;
      const listAgain = () => {
        listing = true;
        lists++;
        lastList.at = Date.now();
        this.serverChangedSinceList = false;
        downloadedAtList = pass.counts.downloaded;
        d.listServer().then(
          (listed) => {
            lastList.ms = Date.now() - lastList.at;
            listing = false;
            try {
              queue.push(...arrivalsOf(listed));
            } catch (error) {
              failure ??= { error };
            }
            pump();
          },
          () => {
            // The next pass lists again.
            listing = false;
            lists = ARRIVAL_LISTS;
            pump();
          },
        );
      };
      const pump = () => {
        if (failure) {
          if (running === 0 && !listing && this.wakeArrivals === pump) {
            this.wakeArrivals = null;
            fail(failure.error);
          }
          return;
        }
        try {
          step();
        } catch (error) {
          failure = { error };
          if (timer !== null) clearTimeout(timer);
          timer = null;
          pump();
        }
      };
      const step = () => {
        const current = d.isCurrent();
        while (current && running < DOWNLOADS_AT_ONCE && queue.length > 0) {
          const s = queue.shift()!;
          running++;
          void this.settle(s, pass, copiesHeld)
            .catch(() => undefined)
            .then(() => {
              running--;
              pump();
            });
        }
        const idle = running === 0 && (queue.length === 0 || !current);
        // After a round of downloads the list follows at once, as the round kept them apart. The
        // channel's word alone lists again while pictures come down or the last list found new ones:
        // a burst of teammates' notes does not keep a pass listing.
        const roundDone = idle && pass.counts.downloaded > downloadedAtList;
        const told = this.serverChangedSinceList && (!idle || listFoundNew);
        const wanted =
          current &&
          !listing &&
          timer === null &&
          lists < ARRIVAL_LISTS &&
          queue.length < DOWNLOADS_AT_ONCE &&
          (told || roundDone);
        if (wanted) {
          const gap = Math.max(LIST_GAP_MS, LIST_GAP_FACTOR * lastList.ms);
          const wait = roundDone ? 0 : lastList.at + gap - Date.now();
          if (wait <= 0) listAgain();
          else
            timer = setTimeout(() => {
              timer = null;
              pump();
            }, wait);
        }
        if (idle && !listing && timer === null) {
          this.wakeArrivals = null;
          done();
        }
      };
      this.wakeArrivals = pump;
      pump();
    });
  }

  /** More than 10 unrecorded server pictures with a different file here: copies are held this pass. */
  private recordPresumedLost(server: ServerPicture[], pass: Pass): boolean {
    const lost = server.filter((s) => {
      const file = pass.disk.get(pathKey(s.path));
      return (
        !pass.record.pictures[s.id] &&
        file !== undefined &&
        file.sha256 !== s.sha256 &&
        this.deps.folderIdOf(parentOf(s.path)) === s.folderId
      );
    }).length;
    if (lost <= LOST_RECORD_THRESHOLD) return false;
    if (!this.copiesHeldTold) {
      this.copiesHeldTold = true;
      this.listen("copies-held", () => this.deps.onCopiesHeld?.(lost));
    }
    return true;
  }

  private agree(pass: Pass, id: string, path: string, sha256: string): void {
    const file = pass.disk.get(pathKey(path));
    const entry: AgreedPicture = { path, sha256 };
    if (file && file.sha256 === sha256) Object.assign(entry, { size: file.size, mtimeMs: file.mtimeMs });
    pass.record.pictures[id] = entry;
    pass.handled.add(pathKey(path));
  }

  /** Steps for one server picture. */
  private async settle(s: ServerPicture, pass: Pass, copiesHeld: boolean): Promise<void> {
    const d = this.deps;
    const counts = pass.counts;
    const r = pass.record.pictures[s.id];
    const file = pass.disk.get(pathKey(s.path));
    pass.handled.add(pathKey(s.path));
    if (r) pass.handled.add(pathKey(r.path));
    let folderIdHere = d.folderIdOf(parentOf(s.path));
    // A picture whose whole folder was renamed follows the folder through the registry, not here.
    if (r && pathKey(parentOf(r.path)) !== pathKey(parentOf(s.path)) && d.folderIdOf(parentOf(r.path)) === s.folderId) {
      folderIdHere = undefined;
    }
    let folderOnDisk = true;
    if (r && r.path === s.path && !file) {
      try {
        folderOnDisk = parentOf(s.path) === "" || (await d.dirExists(parentOf(s.path)));
      } catch {
        console.warn(`[pictures] cannot read folder "${parentOf(s.path)}" here; its pictures wait`);
        counts.waiting++;
        return;
      }
    }
    const action = pictureAction(s, {
      record: r,
      disk: file?.sha256,
      diskAtRecordPath: r && r.path !== s.path ? pass.disk.get(pathKey(r.path))?.sha256 : undefined,
      folderIdHere,
      folderOnDisk,
      tooBig: pass.tooBig.has(pathKey(s.path)),
      copiesHeld,
    });
    switch (action.kind) {
      case "agree":
        this.agree(pass, s.id, s.path, s.sha256);
        return;
      case "skip":
        return;
      case "wait":
        counts.waiting++;
        return;
      case "conflict":
        counts.conflicts++;
        return;
      case "forgetChanged":
        delete pass.record.pictures[s.id];
        counts.conflicts++;
        return;
      case "moveLocal": {
        const moved = await d.moveLocal(action.from, action.to, r!.sha256).catch(() => false);
        if (!moved) {
          counts.waiting++;
          return;
        }
        const old = pass.disk.get(pathKey(action.from))!;
        pass.disk.delete(pathKey(action.from));
        pass.disk.set(pathKey(action.to), { ...old, path: action.to });
        this.agree(pass, s.id, s.path, r!.sha256);
        return;
      }
      case "download":
        await this.bringDown(s, action.expectedSha, pass);
        return;
      case "copyThenDownload":
        if (await this.copyAside(file!, s.id, pass)) await this.bringDownAfterCopy(s, pass);
        return;
      case "sendDelete":
        if (this.unreadableAt(r!.path, pass)) counts.waiting++;
        else pass.deletions.push({ id: s.id, path: r!.path, sha: r!.sha256 });
        return;
      case "sendReplace":
        await this.sendReplace(s, file!, action.expectedSha, pass);
        return;
    }
  }

  private unreadableAt(path: string, pass: Pass): boolean {
    const key = pathKey(path);
    return pass.unreadable.some((u) => (u.endsWith("/") ? key.startsWith(pathKey(u)) : key === pathKey(u)));
  }

  /** Downloads `s`, checks its hash and writes it; answers the write's answer, or null when it did not get that far. */
  private async fetchChecked(s: ServerPicture): Promise<Uint8Array | null> {
    const bytes = await this.deps.download(s.id);
    return (await this.deps.sha256(bytes)) === s.sha256 ? bytes : null;
  }

  private async writeHere(path: string, bytes: Uint8Array, expectedSha: string | null, pass: Pass) {
    try {
      return await this.deps.writeLocal(path, bytes, expectedSha);
    } catch {
      console.warn(`[pictures] cannot write "${path}" here; it waits`);
      pass.counts.waiting++;
      return null;
    }
  }

  private async bringDown(s: ServerPicture, expectedSha: string | null, pass: Pass): Promise<boolean> {
    let bytes: Uint8Array | null;
    try {
      bytes = await this.fetchChecked(s);
    } catch {
      pass.counts.waiting++;
      return false;
    }
    if (bytes === null) return false;
    const written = await this.writeHere(s.path, bytes, expectedSha, pass);
    if (written === null) return false;
    if (written !== "written") {
      pass.counts.waiting++;
      return false;
    }
    this.agree(pass, s.id, s.path, s.sha256);
    pass.counts.downloaded++;
    return true;
  }

  /** Moves `file` to a copy named after this computer; the copy is a new local picture of this pass. */
  private async copyAside(file: CensusFile, replacingId: string, pass: Pass): Promise<boolean> {
    pass.label ??= computerLabel(await this.deps.computerName().catch(() => ""));
    const copy = labelledCopyPath(file.path, pass.label, (p) => pass.taken.has(pathKey(p)));
    // Taken at once: another picture settled meanwhile never chooses the same name.
    pass.taken.add(pathKey(copy));
    delete pass.record.pictures[replacingId];
    if (!(await this.deps.moveLocal(file.path, copy, file.sha256).catch(() => false))) return false;
    pass.disk.delete(pathKey(file.path));
    pass.disk.set(pathKey(copy), { ...file, path: copy });
    pass.copies.push({ path: file.path, copy });
    pass.counts.copies++;
    return true;
  }

  private async bringDownAfterCopy(s: ServerPicture, pass: Pass): Promise<void> {
    let bytes: Uint8Array | null;
    try {
      bytes = await this.fetchChecked(s);
    } catch {
      console.warn(`[pictures] cannot bring down "${s.path}" after its conflict copy; it comes later`);
      return;
    }
    if (bytes === null) return;
    let written: string;
    try {
      written = await this.deps.writeLocal(s.path, bytes, null);
    } catch {
      return;
    }
    if (written !== "written") {
      pass.counts.conflicts++;
      return;
    }
    this.agree(pass, s.id, s.path, s.sha256);
    pass.counts.downloaded++;
  }

  /** Whether a file may be sent now; counts why not. */
  private maySend(file: CensusFile, grows: boolean, pass: Pass): boolean {
    const counts = pass.counts;
    const contents = this.refusedContents.get(pathKey(file.path));
    if (contents && contents.sha256 === file.sha256) {
      counts.refused++;
      return false;
    }
    if (file.size > PICTURE_CAP_BYTES) {
      counts.overCap++;
      pass.overCap.push(file.path);
      return false;
    }
    if (grows && this.storageHeld()) {
      counts.storageFull++;
      return false;
    }
    return true;
  }

  /** The refusals a replace and an upload share; true when the answer was one of them. */
  private refusal(answer: PictureWriteAnswer, file: CensusFile, pass: Pass): boolean {
    const counts = pass.counts;
    const refuse = (reason: RefusedPicture["reason"]) => {
      this.refusedContents.set(pathKey(file.path), { path: file.path, reason, sha256: file.sha256 });
      counts.refused++;
    };
    if (answer.status === 422) refuse("contents");
    else if (answer.status === 400 && answer.code === "empty") refuse("empty");
    else if (answer.status === 409 && answer.code === "plan_storage_limit") {
      this.storageFullAt = this.now();
      pass.storageMessage ??= answer.error ?? "This workspace's storage is used up.";
      this.refusedContents.set(pathKey(file.path), { path: file.path, reason: "storage", sha256: file.sha256 });
      counts.storageFull++;
    } else if (answer.status === 403) {
      this.refused.add(refusalKey(file.path, file.sha256));
      counts.refused++;
    } else return false;
    return true;
  }

  private async sendReplace(s: ServerPicture, file: CensusFile, expectedSha: string, pass: Pass): Promise<void> {
    if (!this.maySend(file, file.size > s.size, pass)) return;
    if (this.refused.has(refusalKey(file.path, file.sha256))) {
      pass.counts.refused++;
      return;
    }
    const answer = await this.deps.replace(s.id, await this.deps.readLocal(file.path), expectedSha);
    const picture = pictureOf(answer);
    if (answer.status === 200 && picture) {
      this.agree(pass, s.id, file.path, picture.sha256);
      pass.counts.uploaded++;
    } else if (this.refusal(answer, file, pass)) return;
    else if (answer.status === 409 && picture && pathKey(picture.path) === pathKey(s.path)) {
      if (picture.sha256 === file.sha256) this.agree(pass, picture.id, file.path, picture.sha256);
      else if (await this.copyAside(file, s.id, pass)) await this.bringDownAfterCopy(picture, pass);
    } else pass.counts.conflicts++;
  }

  /** Deletions made here: held whole on an accident, and file by file when a cloud provider took them off. */
  private async sendDeletions(pass: Pass): Promise<void> {
    if (pass.deletions.length === 0) return;
    const check = await this.deps
      .deletionSignature(pass.deletions.map((x) => x.path))
      .catch(() => ({ accident: "root-missing" as DiskDeleteAccident, evicted: [] as string[] }));
    const evicted = new Set(check.evicted.map(pathKey));
    const held = pass.deletions.filter((x) => check.accident !== null || evicted.has(pathKey(x.path)));
    if (held.length === 0) return;
    pass.deletions = pass.deletions.filter((x) => !held.includes(x));
    for (const x of held) {
      const s = { id: x.id, path: x.path, sha256: x.sha, size: 0, folderId: null };
      if (await this.bringDown(s, null, pass)) pass.counts.downloaded--;
      pass.counts.held++;
    }
    const accident = check.accident;
    if (accident !== null) this.listen("held-deletions", () => this.deps.onDeletionsHeld?.(held.length, accident));
  }

  /** New unrecorded files on disk, not dealt with this pass. */
  private newFiles(pass: Pass): CensusFile[] {
    const recorded = new Set(Object.values(pass.record.pictures).map((r) => pathKey(r.path)));
    return [...pass.disk.values()].filter((f) => !pass.handled.has(pathKey(f.path)) && !recorded.has(pathKey(f.path)));
  }

  /** A deletion whose hash is in exactly one new file (and no other deletion) is a move done here. */
  private async sendLocalMoves(pass: Pass): Promise<void> {
    const d = this.deps;
    const refusedMoves: RefusedPictureMove[] = [];
    for (const x of [...pass.deletions]) {
      const found = this.newFiles(pass).filter((f) => f.sha256 === x.sha);
      if (found.length !== 1 || pass.deletions.some((o) => o !== x && o.sha === x.sha)) continue;
      const target = found[0];
      const folderId = d.folderIdOf(parentOf(target.path));
      if (folderId === undefined) continue;
      const answer = await d.move(x.id, folderId, nameOf(target.path), x.sha);
      if (answer.status === 404) continue;
      pass.deletions = pass.deletions.filter((o) => o !== x);
      if (answer.status === 200) {
        this.agree(pass, x.id, target.path, x.sha);
        pass.counts.movedOnServer++;
      } else if (answer.status === 422) {
        pass.deferred.push({ oldId: x.id, oldSha: x.sha, path: target.path });
      } else if (answer.status === 403 && (answer.code === "move_lifts_block" || answer.code === "root_not_writable")) {
        pass.handled.add(pathKey(target.path));
        const back = await d.moveLocal(target.path, x.path, x.sha).catch(() => false);
        const stuck = `${pathKey(x.path)}\n${pathKey(target.path)}`;
        if (back || !this.toldStuckMoves.has(stuck)) {
          if (!back) this.toldStuckMoves.add(stuck);
          const words = refusalWords(new ApiError(403, answer.error ?? "", { code: answer.code, error: answer.error }));
          refusedMoves.push({ from: x.path, to: target.path, words, back });
        }
      } else if (answer.status === 409 && answer.code === "folder_changed") {
        pass.handled.add(pathKey(target.path));
      } else delete pass.record.pictures[x.id];
    }
    if (refusedMoves.length > 0) this.listen("refused-moves", () => d.onMovesRefused?.(refusedMoves));
  }

  private async removeRemaining(pass: Pass): Promise<void> {
    for (const x of pass.deletions) {
      const answer = await this.deps.remove(x.id, x.sha);
      if (answer.status === 200) {
        pass.counts.deletedOnServer++;
        this.storageFullAt = null;
      }
      delete pass.record.pictures[x.id];
    }
  }

  /** Record entries the server no longer lists: the file goes to the channel trash when it is still the agreed one. */
  private async takeServerDeletions(server: ServerPicture[], pass: Pass): Promise<void> {
    const listed = new Set(server.map((s) => s.id));
    const stamp = this.deps.stamp();
    for (const [id, r] of Object.entries(pass.record.pictures)) {
      if (listed.has(id)) continue;
      delete pass.record.pictures[id];
      pass.handled.add(pathKey(r.path));
      const file = pass.disk.get(pathKey(r.path));
      if (
        file &&
        file.sha256 === r.sha256 &&
        (await this.deps.trashLocal(r.path, r.sha256, stamp).catch(() => false))
      ) {
        pass.disk.delete(pathKey(r.path));
        pass.counts.removed++;
      } else if (file) pass.counts.kept++;
    }
  }

  /** Why a new file is not uploaded, before its size and the storage hold are looked at; null when it may be. */
  private uploadHeld(file: CensusFile): "refused" | "waiting" | "quiet" | null {
    const contents = this.refusedContents.get(pathKey(file.path));
    if (contents && contents.sha256 === file.sha256) return "refused";
    if (this.deps.folderIdOf(parentOf(file.path)) === undefined) return "waiting";
    const key = refusalKey(file.path, file.sha256);
    return this.refused.has(key) || this.nameTaken.has(key) ? "quiet" : null;
  }

  private async uploadNew(pass: Pass): Promise<void> {
    const d = this.deps;
    const counts = pass.counts;
    const files = this.newFiles(pass);
    // Read ahead of their uploads, many to a host call: the files that may be sent as things stand.
    const ahead = new PictureReadAhead(
      files.filter((file) => this.uploadHeld(file) === null && file.size <= PICTURE_CAP_BYTES),
      (paths) => d.readLocalMany(paths),
    );
    const upload = async (file: CensusFile) => {
      const held = this.uploadHeld(file);
      if (held === "refused") counts.refused++;
      else if (held === "waiting") counts.waiting++;
      if (held !== null) return;
      const folderId = d.folderIdOf(parentOf(file.path))!;
      const key = refusalKey(file.path, file.sha256);
      if (!this.maySend(file, true, pass)) return;
      const answer = await d.upload(folderId, nameOf(file.path), await ahead.bytesOf(file.path));
      const picture = pictureOf(answer);
      if ((answer.status === 201 || answer.status === 200) && picture) {
        this.agree(pass, picture.id, file.path, picture.sha256);
        counts.uploaded++;
      } else if (this.refusal(answer, file, pass)) return;
      else if (answer.status === 409) {
        this.nameTaken.add(key);
        counts.conflicts++;
      }
    };
    // A few at a time; once storage is refused, the ones not yet started are held (maySend).
    await runPool(files, upload, { concurrency: UPLOADS_AT_ONCE, shouldStop: () => !d.isCurrent() });
  }

  /** Old ids of files whose move the server refused for their contents, once another id holds their path. */
  private async removeDeferred(pass: Pass): Promise<void> {
    for (const x of pass.deferred) {
      const held = Object.entries(pass.record.pictures).some(
        ([id, r]) => id !== x.oldId && pathKey(r.path) === pathKey(x.path),
      );
      if (!held) continue;
      const answer = await this.deps.remove(x.oldId, x.oldSha);
      if (answer.status === 200) pass.counts.deletedOnServer++;
      delete pass.record.pictures[x.oldId];
    }
  }

  private listen(which: string, call: () => void): void {
    try {
      call();
    } catch (error) {
      console.warn(`[pictures] the ${which} listener threw`, error);
    }
  }

  private tell(pass: Pass): void {
    const d = this.deps;
    const fresh = pass.overCap.filter((p) => !this.toldTooLarge.has(p));
    if (fresh.length > 0) {
      for (const p of fresh) this.toldTooLarge.add(p);
      this.listen("too-large", () => d.onTooLarge?.(fresh));
    }
    const agreedPaths = new Set(Object.values(pass.record.pictures).map((r) => pathKey(r.path)));
    for (const { path, copy } of pass.copies) {
      this.listen("conflict-copy", () => d.onConflictCopy?.({ path, copy, synced: agreedPaths.has(pathKey(copy)) }));
    }
    const message = pass.storageMessage;
    if (message !== null) this.listen("storage", () => d.onStorageFull?.(message));
    for (const [key, refusal] of this.refusedContents) {
      if (pass.disk.get(key)?.sha256 !== refusal.sha256) this.refusedContents.delete(key);
    }
    const files = this.refusedFiles();
    const text = JSON.stringify(files);
    if (text !== this.lastRefusedTold) {
      this.lastRefusedTold = text;
      if (d.channelPath !== undefined) setRefusedPictures(d.channelPath, files);
      this.listen("refused-files", () => d.onRefusedChanged?.(files));
    }
  }
}

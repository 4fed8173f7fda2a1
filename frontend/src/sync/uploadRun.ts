/**
 * An upload run: every note of a channel the server has not yet confirmed is loaded into a
 * resident bridge, connected through its own short live session, synced, flushed and released,
 * up to `concurrency` notes at once. Rate limits pause every worker together; a streak of server
 * failures aborts the run.
 */
import * as Y from "yjs";
import { DocOpenInEditorError } from "./docOpenInEditorError";
import { quietProgress, type ProgressReporter } from "./progressSink";
import { runPool } from "./runPool";

export interface UploadNote {
  docId: string;
  relPath: string;
}

/** The part of a resident note bridge the run uses. */
export interface RunBridge {
  readonly doc: Y.Doc;
  /** Reads the file and merges it now; true when that changed the document. */
  ingestNow(): Promise<boolean>;
  seedFromFileIfEmpty(): Promise<boolean>;
  flushEgest(options: { final: boolean }): Promise<unknown>;
  /** True once the bridge was closed (another writer of the note made the store let it go). */
  readonly isDestroyed?: boolean;
  /** Whether a write found the file gone from the bridge's path (renamed or removed on disk). */
  fileLeft?(): boolean;
}

/** The part of a live session the run uses. */
export interface RunSession {
  readonly readOnly: boolean;
  /** "too-large" once the server refused the note as over its size limit. */
  readonly status?: string;
  readonly isSynced: boolean;
  readonly pausedMs: number | null;
  readonly rateLimitedMs: number | null;
  whenSynced(timeoutMs: number): Promise<void>;
  whenFlushed(timeoutMs: number): Promise<boolean>;
  destroy(): void;
}

export interface UploadDeps {
  acquire(docId: string, relPath: string): Promise<RunBridge>;
  release(docId: string): Promise<void>;
  connect(args: { docId: string; vaultId: string; doc: Y.Doc }): RunSession;
  /** The note's file text; null when it cannot be read. */
  readFile?(relPath: string): Promise<string | null>;
  /** The server's full state of the note; null when it cannot be had. */
  serverState?(docId: string): Promise<Uint8Array | null>;
  heldEdits?: { has(docId: string): boolean; add(docId: string): void; delete(docId: string): void };
  mayEdit?(docId: string): Promise<boolean> | boolean;
  setAsideHeld?(docId: string, relPath: string): Promise<string>;
}

export interface UploadFailure {
  docId: string;
  relPath: string;
  reason: string;
  permanent?: true;
}

export interface UploadRunOptions {
  vaultId: string;
  notes: UploadNote[];
  progress?: ProgressReporter;
  concurrency?: number;
  syncTimeoutMs?: number;
  flushTimeoutMs?: number;
  failureStreakLimit?: number;
  force?: boolean;
  isPushed?(docId: string): boolean;
  markPushed?(docId: string): void;
  include?(docId: string): boolean;
  skip?(docId: string): boolean;
  priority?(docId: string): boolean;
  mustConnect?(docId: string): boolean;
  /**
   * Where the note's file is now (it may have moved since the run was queued); undefined once the
   * note left the channel. Without it each note is sent at the path it was queued with.
   */
  pathOf?(docId: string): string | undefined;
  ingestFromFile?: boolean;
  lazyPhase?: boolean;
  pauseRecheckMs?: number;
  onPaused?(untilMs: number): void;
  onFailure?(failure: UploadFailure): void;
  onHeldSetAside?(docId: string, relPath: string, copy: string): void;
  shouldStop?(): boolean;
  sleep?(ms: number): Promise<void>;
  now?(): number;
  log?(message: string, error?: unknown): void;
  deps: UploadDeps;
}

export interface UploadResult {
  total: number;
  pushed: number;
  failed: number;
  aborted: boolean;
  cancelled: boolean;
}

const LIMIT = 10_485_760;
/** The reason of a note the server closed its session on as too large: it is not tried again. */
const SERVER_TOO_LARGE = "note exceeds the maximum size";
const mb = (bytes: number) => (bytes / 1_048_576).toFixed(1);

type Answer = "ok" | "failed" | "rate-limited" | "moved";

/** How many times a note moved while it was being opened is opened again at its new path in one run. */
const MOVED_RETRIES = 3;

class NotText extends Error {}

/** True when `local` holds anything `server` lacks. */
function addsTo(local: Y.Doc, server: Uint8Array): boolean {
  const theirs = Y.decodeStateVector(Y.encodeStateVectorFromUpdate(server));
  const mine = Y.decodeStateVector(Y.encodeStateVector(local));
  for (const [client, clock] of mine) if (clock > (theirs.get(client) ?? 0)) return true;
  const missing = Y.diffUpdate(Y.encodeStateAsUpdate(local), Y.encodeStateVectorFromUpdate(server));
  const other = new Y.Doc();
  Y.applyUpdate(other, server);
  const before = Y.encodeStateAsUpdate(other);
  Y.applyUpdate(other, missing);
  return Y.encodeStateAsUpdate(other).byteLength !== before.byteLength;
}

export class UploadRun {
  private readonly o: UploadRunOptions;
  private readonly progress: ProgressReporter;
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly now: () => number;
  private readonly log: (message: string, error?: unknown) => void;
  private stopped = false;
  private aborted = false;
  private streak = 0;
  /** The notes whose edits held while read-only this run has set aside. */
  private readonly setAside = new Set<string>();
  private failures: UploadFailure[] = [];
  private running = false;
  private announced = false;
  private quietSkips = 0;
  private queueLength = 0;
  private pausedUntil = 0;
  private pushed = 0;

  constructor(options: UploadRunOptions) {
    this.o = options;
    this.progress = options.progress ?? quietProgress();
    this.sleep = options.sleep ?? ((ms) => new Promise<void>((r) => setTimeout(r, ms)));
    this.now = options.now ?? Date.now;
    this.log = options.log ?? ((message, error) => console.warn(message, error ?? ""));
  }

  isRunning(): boolean {
    return this.running;
  }

  /** Every worker stops at its next check. */
  stop(): void {
    this.stopped = true;
  }

  /** The notes that failed in this run. */
  failedDocs(): UploadFailure[] {
    return [...this.failures];
  }

  async run(): Promise<UploadResult> {
    const o = this.o;
    this.running = true;
    this.failures = [];
    this.streak = 0;
    this.aborted = false;
    try {
      const queue: UploadNote[] = [];
      for (const note of o.notes) {
        if (o.skip?.(note.docId) === true) continue;
        const pushed = o.isPushed?.(note.docId) === true;
        if (!pushed || o.include?.(note.docId) === true || o.force === true) queue.push(note);
        else this.progress.doc(note.docId, "synced");
      }
      const first = queue.filter((n) => o.priority?.(n.docId) === true);
      const rest = queue.filter((n) => o.priority?.(n.docId) !== true);
      const ordered = [...first, ...rest];
      this.queueLength = ordered.length;
      if (o.lazyPhase !== true) this.announce(ordered);
      this.progress.flush();
      if (ordered.length === 0) return { total: 0, pushed: 0, failed: 0, aborted: false, cancelled: false };
      await runPool(
        ordered,
        async (note) => {
          for (let moves = 0; !this.halted();) {
            const answer = await this.send(note);
            if (answer === "moved" && ++moves > MOVED_RETRIES) {
              this.fail(this.placed(note) ?? note, "moved again each time it was opened to be sent", {
                notServer: true,
              });
              return;
            }
            if (answer !== "rate-limited" && answer !== "moved") return;
          }
        },
        { concurrency: Math.max(1, o.concurrency ?? 4), shouldStop: () => this.halted() },
      );
      this.progress.flush();
      return {
        total: ordered.length,
        pushed: this.pushed,
        failed: this.failures.length,
        aborted: this.aborted,
        cancelled: this.stopped || o.shouldStop?.() === true,
      };
    } finally {
      this.running = false;
    }
  }

  private halted(): boolean {
    return this.stopped || this.aborted || this.o.shouldStop?.() === true;
  }

  private announce(queued?: UploadNote[]): void {
    if (this.announced) return;
    this.announced = true;
    this.progress.phase("uploading", this.queueLength - this.quietSkips);
    for (const note of queued ?? []) this.progress.doc(note.docId, "queued");
  }

  private ok(docId: string, quiet = false): Answer {
    if (quiet) this.quietSkips += 1;
    this.progress.doc(docId, "synced");
    this.progress.item("ok");
    return "ok";
  }

  private fail(note: UploadNote, reason: string, kind: { permanent?: boolean; notServer?: boolean } = {}): Answer {
    this.announce();
    const failure: UploadFailure = { docId: note.docId, relPath: note.relPath, reason };
    if (kind.permanent === true) failure.permanent = true;
    this.failures.push(failure);
    try {
      this.o.onFailure?.(failure);
    } catch (error) {
      this.log("[upload] failure listener threw", error);
    }
    this.progress.doc(note.docId, "error");
    this.progress.item("failed");
    if (kind.permanent !== true && kind.notServer !== true) {
      this.streak += 1;
      const limit = Math.max(1, this.o.failureStreakLimit ?? 10);
      if (this.streak >= limit && !this.aborted) {
        this.aborted = true;
        this.log(`[upload] ${this.streak} consecutive failures — stopping the run for this vault`);
      }
    }
    return "failed";
  }

  /**
   * A note whose bridge was closed while it was being sent is never counted as sent: the note open
   * in the editor meanwhile is its live session's to send; any other is tried again.
   */
  private closedUnder(note: UploadNote): Answer {
    if (this.o.skip?.(note.docId) === true) return this.ok(note.docId);
    return this.fail(note, "open failed: the note was closed while it was being sent", { notServer: true });
  }

  /** Pauses every worker; `onPaused` hears of it only when the server paused this computer's writes. */
  private pause(docId: string, p: number, writesPaused = true): Answer {
    const recheck = this.o.pauseRecheckMs ?? 300_000;
    const pause = Math.max(Math.min(p, recheck), Math.min(30_000, recheck));
    this.pausedUntil = Math.max(this.pausedUntil, this.now() + pause);
    try {
      if (writesPaused) this.o.onPaused?.(this.now() + Math.max(p, pause));
    } catch (error) {
      this.log("[upload] pause listener threw", error);
    }
    this.progress.doc(docId, "queued");
    return "rate-limited";
  }

  private async waitOutPause(): Promise<void> {
    while (this.pausedUntil > this.now() && !this.halted()) {
      await this.sleep(Math.min(250, this.pausedUntil - this.now()));
    }
  }

  private async ingest(bridge: RunBridge): Promise<boolean> {
    try {
      return await bridge.ingestNow();
    } catch (error) {
      throw new NotText(String(error));
    }
  }

  /** The note at the path its file has now; null once it left the channel. */
  private placed(queued: UploadNote): UploadNote | null {
    if (this.o.pathOf === undefined) return queued;
    const relPath = this.o.pathOf(queued.docId);
    if (relPath === undefined) return null;
    return relPath === queued.relPath ? queued : { docId: queued.docId, relPath };
  }

  private async send(queued: UploadNote): Promise<Answer> {
    const o = this.o;
    const deps = o.deps;
    const { docId } = queued;
    if (this.halted()) return "failed";
    if (o.skip?.(docId) === true) return this.ok(docId);
    // A note renamed or moved since the run was queued is read and sent where its file is now: at
    // the path it left, the note's bridge would find no file and, when the server's state changed
    // the note, write it there again as a file of its own. One that left the channel is not sent.
    const note = this.placed(queued);
    if (note === null) return this.ok(docId, true);
    const { relPath } = note;

    // Once set aside, the note is the channel's, also when it is opened again where it moved
    // meanwhile: its file there, which may still hold the held edits, is not taken in.
    let setAside = this.setAside.has(docId);
    if (deps.heldEdits?.has(docId) === true && deps.mayEdit && deps.setAsideHeld && (await deps.mayEdit(docId))) {
      try {
        const copy = await deps.setAsideHeld(docId, relPath);
        deps.heldEdits.delete(docId);
        setAside = true;
        this.setAside.add(docId);
        o.onHeldSetAside?.(docId, relPath, copy);
      } catch (error) {
        return this.fail(
          note,
          `You can edit this note now, but the edits kept on this computer while you could only view it could not be set aside, so nothing was sent (${String(error instanceof Error ? error.message : error)})`,
          { notServer: true },
        );
      }
    }

    let bridge: RunBridge;
    try {
      bridge = await deps.acquire(docId, relPath);
    } catch (error) {
      if (error instanceof DocOpenInEditorError) return this.ok(docId);
      return this.fail(note, `open failed: ${error instanceof Error ? error.message : String(error)}`);
    }
    let session: RunSession | null = null;
    try {
      // Moved while it was opened (a move holds the note until it is made): opened again where it went.
      if (this.placed(queued)?.relPath !== relPath) return "moved";
      this.progress.doc(docId, "syncing");
      const doc = bridge.doc;
      const full = Y.encodeStateAsUpdate(doc).byteLength;
      if (full > LIMIT) {
        return this.fail(
          note,
          `too large to sync (${mb(full)} MB of edit history; the limit is 10 MB): reset this note's history to sync it again`,
          { permanent: true },
        );
      }
      const empty = () => Y.encodeStateVector(doc).byteLength <= 1;
      const text = deps.readFile ? await deps.readFile(relPath).catch(() => null) : null;
      if (text !== null) {
        const size = new TextEncoder().encode(text).byteLength;
        if (size > LIMIT) {
          return this.fail(note, `too large to sync (${mb(size)} MB; the limit is 10 MB)`, { permanent: true });
        }
        if (size === 0 && empty() && o.include?.(docId) === true) {
          o.markPushed?.(docId);
          return this.ok(docId, true);
        }
      }
      let ingested = false;
      if (o.ingestFromFile === true && !setAside && !empty()) {
        const changed = await this.ingest(bridge);
        ingested = true;
        if (bridge.isDestroyed === true) return this.closedUnder(note);
        const pushed = o.isPushed?.(docId) === true;
        if (!changed && pushed && o.include?.(docId) !== true && o.mustConnect?.(docId) !== true) {
          return this.ok(docId, true);
        }
      }

      await this.waitOutPause();
      if (this.halted()) return "failed";
      if (o.lazyPhase === true) this.announce();

      session = deps.connect({ docId, vaultId: o.vaultId, doc });
      await session.whenSynced(o.syncTimeoutMs ?? 10_000);
      if (!session.isSynced) {
        if (session.status === "too-large") return this.fail(note, SERVER_TOO_LARGE, { permanent: true });
        if (session.pausedMs !== null) return this.pause(docId, session.pausedMs);
        // A rate limit is waited out quietly: it is not a pause of this computer's writes.
        if (session.rateLimitedMs !== null) return this.pause(docId, session.rateLimitedMs, false);
        return this.fail(note, "server did not respond to the initial sync");
      }
      if (!session.readOnly) {
        if (!setAside) await bridge.seedFromFileIfEmpty();
        if (o.ingestFromFile === true && !ingested && !setAside) await this.ingest(bridge);
      }
      const flushed = session.readOnly || (await session.whenFlushed(o.flushTimeoutMs ?? 30_000));
      await bridge.flushEgest({ final: false });
      if (session.readOnly && deps.serverState) {
        const server = await deps.serverState(docId).catch(() => null);
        if (server === null) {
          return this.fail(
            note,
            "Couldn't check whether this note holds edits the server never took, because your access is now Can view. Nothing here was sent or removed.",
          );
        }
        if (addsTo(doc, server)) {
          deps.heldEdits?.add(docId);
          return this.fail(
            note,
            "These edits couldn't be sent because your access is now Can view. They are kept on this computer.",
            { permanent: true },
          );
        }
      }
      // Moved while it was sent: sent again from where it went, whose file then takes what came.
      if (this.placed(queued)?.relPath !== relPath) return "moved";
      // A document closed under the run neither took the file's text nor sent it.
      if (bridge.isDestroyed === true) return this.closedUnder(note);
      if (bridge.fileLeft?.() === true) {
        return this.fail(note, "its file left its place while it was being sent; it is tried again", {
          notServer: true,
        });
      }
      if (flushed) {
        this.streak = 0;
        o.markPushed?.(docId);
        this.pushed += 1;
        return this.ok(docId);
      }
      if (session.status === "too-large") return this.fail(note, SERVER_TOO_LARGE, { permanent: true });
      if (session.pausedMs !== null) return this.pause(docId, session.pausedMs);
      return this.fail(note, "server did not acknowledge the content");
    } catch (error) {
      if (error instanceof NotText) {
        return this.fail(
          note,
          "couldn't be read as text, so its changes were not sent. Save it as UTF-8 text and it will be tried again",
          { notServer: true },
        );
      }
      return this.fail(note, error instanceof Error ? error.message : String(error));
    } finally {
      session?.destroy();
      await deps.release(docId).catch((error: unknown) => this.log(`[upload] release failed for ${docId}`, error));
    }
  }
}

/**
 * The folder's file changes as the session takes them in: own writes told from someone's edits,
 * removals queued (held until live) and cancelled, rename candidates, the waits of a note's opening
 * on a rename judged or reported, and moves made here, whose turns (and those of deletes made in the
 * program) it takes in the channel's structural queue. Calls the modules below; the delete drain
 * and the open note's file text are the delete judgement's.
 */
import { sha256Hex } from "../native/sha256Hex";
import { rebasePath } from "./pathKey";
import { runPool } from "./runPool";
import { HOLD_CEILING_MS } from "./sessionConnection";
import { SessionOpenNote } from "./sessionOpenNote";
import type { LocalFileChange } from "./sessionTypes";

const DELETE_DRAIN_MS = 2_500;
/** Files compared with the sync's own writes per host read. */
const OWN_WRITE_CHECK_BATCH = 2_000;
/** Files the delete drain asks the host about at once. */
export const EXISTS_AT_ONCE = 8;
/** How long texts wait for the delete drain to judge notes whose files left the disk. */
const RENAME_WAIT_MS = 15_000;
/** How long a move made in the program waits for the delete drain it came during. */
const MOVE_DRAIN_WAIT_MS = 10_000;
/** How long texts wait for the host's report of a note's file that left the disk. */
const REPORT_WAIT_MS = 5_000;
/** How long a note opened at a new file waits for the delete drain to tell whether it is one renamed. */
const OPEN_MATCH_WAIT_MS = 6_000;
/** How long a note opened at a file new to the registry waits for the host's report of the file. */
const OPEN_REPORT_WAIT_MS = 2_000;
/** Above this many removals being judged, a note opened at a new file waits without comparing texts. */
const MATCH_CHECKS_MAX = 500;

export abstract class SessionDiskChanges extends SessionOpenNote {
  // Answered by the modules above.
  abstract drainDiskDeletes(): Promise<void>;
  protected abstract openFileText(docId: string): string | undefined;

  /** The folder's `files-changed` report: pushes, rename candidates and deletes. */
  handleLocalFilesChanged(changes: LocalFileChange[]): void {
    if (!this.owns()) return;
    if (!this.enabled) {
      // The start's reconcile may already have read these files: they are handled once sync is
      // enabled, so a person's edit is not lost and the sync's own writes take back their marks.
      for (const change of changes) {
        this.changesBeforeEnabled.delete(change.path);
        this.changesBeforeEnabled.set(change.path, change);
      }
      return;
    }
    this.pictures?.filesChanged?.(changes);
    let treeChanged = false;
    const ownWrites: string[] = [];
    for (const change of changes) {
      const path = change.path;
      // The host tells of a note's own path only when a file was there.
      if (change.kind !== "tree") {
        const seen = this.registry.getMapping(path);
        if (seen) this.registry.fileSeen?.(seen.docId);
      }
      if (change.kind === "removed") {
        // Newer than a change of the path still being compared: that one is dropped.
        this.ownWriteChecks.delete(path);
        this.madeHere.delete(path);
        this.reportedNew.delete(path);
        this.queueDiskDelete(path, true);
        continue;
      }
      const hashes = this.registry.consumeMaterialized(path);
      if (hashes) {
        // The sync's own write, unless someone wrote the file after it within the host's batching.
        this.ownWriteChecks.set(path, { change, hashes });
        ownWrites.push(path);
        continue;
      }
      this.ownWriteChecks.delete(path);
      if (change.kind === "tree") {
        // The host reports a folder renamed or removed as one change of the folder: the notes mapped
        // under it may have left, and the delete drain asks which are really gone.
        this.queueRemovalsUnder(path);
        for (const made of this.madeHere) if (made.startsWith(`${path}/`)) this.madeHere.delete(made);
        for (const seen of this.reportedNew) if (seen.startsWith(`${path}/`)) this.reportedNew.delete(seen);
        treeChanged = true;
        continue;
      }
      if (this.pendingDeleteByPath.has(path)) this.cancelDiskDelete(path);
      // Through moves made here not yet sent: a renamed note's file is at its new name meanwhile.
      const mapping = this.registry.noteAt ? this.registry.noteAt(path) : this.registry.getMapping(path);
      // A picture or other file is never a note renamed, nor new to the registry: its pass was asked for above.
      if (!mapping && this.registry.isFile?.(path)) continue;
      if (mapping) this.reportedNew.delete(path);
      else this.reportedNew.add(path);
      if (!mapping) {
        if (this.madeHere.has(path)) {
          treeChanged = true;
          continue;
        }
        if (this.isLive()) {
          if (!this.renameCandidates.has(path)) this.renameCandidates.set(path, this.now());
          if (this.pendingDiskDeletes.size === 0 && this.diskDeleteTimer === null)
            this.armDiskDeleteDrain(DELETE_DRAIN_MS);
        } else if (!this.startupCandidates.has(path)) this.startupCandidates.set(path, this.now());
        treeChanged = true;
        continue;
      }
      // A script's executable mark may have changed: a registry pass agrees it.
      if (this.registry.mayBeExecutable?.(path)) treeChanged = true;
      if (mapping.docId === this.suppressedDocId) {
        // Left to the note's opening, which reads the file, or to its open editor's bridge.
        if (this.openedDocId !== mapping.docId) this.leftToOpening.set(mapping.docId, path);
        continue;
      }
      this.queueOutsideChange(mapping.docId, path);
    }
    if (ownWrites.length > 0) void this.checkOwnWrites(ownWrites);
    if (!treeChanged) return;
    if (this.deletesPending() && !this.holdAtCeiling()) this.holdPull();
    else this.handleRegistryChanged("watcher");
  }

  /** An outside change of a note's file: checked against the server, and sent. */
  protected queueOutsideChange(docId: string, path: string): void {
    this.emptyEverywhere.delete(docId);
    this.permanentFailures.delete(docId);
    this.queueLocalChange(docId, path, ["push-queued", "Changed on disk while closed. Checking it against the server"]);
  }

  /**
   * Compares the files of changes the sync wrote itself with what it wrote (one host read per
   * 2,000 files): a file holding something else was written again by someone, and its change is
   * handled as theirs. A file that cannot be read is left to its own report (a removal).
   */
  private async checkOwnWrites(paths: string[]): Promise<void> {
    const scope = this.scope;
    for (let at = 0; at < paths.length; at += OWN_WRITE_CHECK_BATCH) {
      const slice = paths.slice(at, at + OWN_WRITE_CHECK_BATCH);
      const checks = slice.map((path) => this.ownWriteChecks.get(path));
      let now: (string | null)[] | null;
      try {
        now = await this.disk.noteHashes(slice);
      } catch {
        // Unknown: each is handled as someone's change, which only costs a check against the server.
        now = null;
      }
      if (!this.owns(scope)) return;
      const theirs: LocalFileChange[] = [];
      slice.forEach((path, i) => {
        const check = checks[i];
        // A later report of the path (or a newer check of it) took over.
        if (!check || this.ownWriteChecks.get(path) !== check) return;
        this.ownWriteChecks.delete(path);
        const hash = now === null ? undefined : now[i];
        if (hash === null || (hash !== undefined && check.hashes.includes(hash.toLowerCase()))) return;
        theirs.push(check.change);
      });
      if (theirs.length > 0) {
        this.line(`[sync] ${theirs.length} file(s) the sync wrote were changed again on disk; handled as edits`);
        this.handleLocalFilesChanged(theirs);
      }
    }
  }

  /**
   * A folder changed: the notes mapped under it may have left with it. A note whose file was never
   * here (a teammate's, its text still on its way) left nothing: the change may be the folder's
   * making for it, and a removal queued would hold its text back until the drain deleted it.
   */
  private queueRemovalsUnder(folder: string): void {
    if (!folder) return;
    const prefix = `${folder}/`;
    for (const note of this.registry.mappedNotes())
      if (
        note.relPath.startsWith(prefix) &&
        !this.pendingDeleteByPath.has(note.relPath) &&
        !this.registry.awaitsFile?.(note.docId)
      )
        this.queueDiskDelete(note.relPath);
  }

  /** One change, as `handleLocalFilesChanged` takes it. */
  handleLocalFileChanged(path: string, kind?: string): void {
    this.handleLocalFilesChanged([{ path, kind }]);
  }

  /**
   * The file at `path` was just made by the page (a new note): it is never a note renamed on disk,
   * so the delete drain does not pair it with a removal, nor does a registration of it wait for one.
   */
  noteMadeHere(path: string): void {
    if (!this.owns()) return;
    this.madeHere.add(path);
    this.renameCandidates.delete(path);
    this.judgedCandidates.delete(path);
    this.startupCandidates.delete(path);
  }

  /** Whether a removal of the note at `path`, reported from disk, waits for or is being judged by the delete drain. */
  isRemovalQueued(path: string): boolean {
    return this.pendingDeleteByPath.has(path) || this.judgedPaths.has(path) || this.heldStartupDeletes.has(path);
  }

  /**
   * Resolves once the note `docId`, whose file is gone from `path` on disk, has been judged: the
   * host's report of the removal comes (at most 5 s after the first text began to wait for one),
   * then the delete drain moves the note where it was renamed to, deletes it for everyone or keeps
   * it (at most 15 s after the first text began to wait for that, or after the drain last judged a
   * removal, whichever is later: a drain judging a large folder one note after another is waited
   * for, one that judges nothing for that long is not). A note's text that comes
   * meanwhile is written where the judgement leaves the note, not back at the path the person took
   * its file from (which would make a rename a copy and undo a delete).
   */
  async whenLeftDiskJudged(docId: string, path: string): Promise<void> {
    this.textsWaiting.set(docId, (this.textsWaiting.get(docId) ?? 0) + 1);
    try {
      await this.whileLeftDiskUnjudged(docId, path);
    } finally {
      const left = (this.textsWaiting.get(docId) ?? 1) - 1;
      if (left > 0) this.textsWaiting.set(docId, left);
      else this.textsWaiting.delete(docId);
    }
  }

  private async whileLeftDiskUnjudged(docId: string, path: string): Promise<void> {
    // One deadline of each kind for every text waiting meanwhile, as the socket applies them a few
    // at a time; a deadline long past (a wait that ran out, nothing judged since) starts anew.
    const since = (at: number | null, ms: number) => (at === null || this.now() - at > 2 * ms ? this.now() : at);
    this.reportWaitSince = since(this.reportWaitSince, REPORT_WAIT_MS);
    const reportUntil = this.reportWaitSince + REPORT_WAIT_MS;
    let judgedUntil: number | null = null;
    while (this.owns() && this.registry.getMapping(path)?.docId === docId) {
      if (this.isRemovalQueued(path)) {
        if (judgedUntil === null) {
          this.reportWaitSince = null;
          this.renameWaitSince = since(this.renameWaitSince, RENAME_WAIT_MS);
          judgedUntil = this.renameWaitSince + RENAME_WAIT_MS;
        }
        if (this.now() >= Math.max(judgedUntil, this.drainStepAt + RENAME_WAIT_MS)) return;
      } else if (judgedUntil !== null || this.now() >= reportUntil) return;
      await new Promise((resolve) => this.setTimer(() => resolve(undefined), 100));
    }
  }

  /**
   * Whether the file at `path`, new to the registry, may be a note renamed on disk whose removal
   * the delete drain has still to judge: a registry pass leaves it to the drain.
   */
  awaitsRenameMatch(path: string): boolean {
    const seen = this.startupCandidates.get(path);
    if (seen !== undefined) {
      // Bounded: a channel that does not come live soon has its new files registered after all.
      const left = seen + HOLD_CEILING_MS - this.now();
      if (this.heldStartupDeletes.size === 0 || left <= 0) return false;
      this.startupCandidateTimer ??= this.setTimer(() => {
        this.startupCandidateTimer = null;
        this.handleRegistryChanged("startup-candidates");
      }, left + 1);
      return true;
    }
    if (!this.renameCandidates.has(path) && !this.judgedCandidates.has(path)) return false;
    return this.pendingDiskDeletes.size > 0 || this.draining;
  }

  /**
   * Resolves once the file at `path` no longer waits for the delete drain to tell whether it is a
   * note renamed on disk (at once when it does not), at most 6 s: a note opened there meanwhile is
   * registered only after that, so that a renamed note is not sent to the server as a new one.
   */
  async whenRenameMatchJudged(path: string): Promise<void> {
    const until = this.now() + OPEN_MATCH_WAIT_MS;
    await this.whenReported(path);
    if (!this.awaitsRenameMatch(path)) return;
    // A file whose text is none of the judged notes' cannot be one of them renamed: no wait.
    if (!this.startupCandidates.has(path) && !(await this.mayBeRenamedTo(path))) return;
    while (this.owns() && this.now() < until && this.awaitsRenameMatch(path))
      await new Promise((resolve) => this.setTimer(() => resolve(undefined), 100));
  }

  /**
   * Resolves once the host's report of the file at `path`, new to the registry, has come (at most
   * 2 s): the host takes a file renamed on disk into its index a moment before it reports the
   * rename, and a note opened there meanwhile can be told from a new one only once the report came.
   * A file reported already, mapped, made here or whose registration failed (a pass saw it) does
   * not wait, nor one of a channel not live yet.
   */
  private async whenReported(path: string): Promise<void> {
    const until = this.now() + OPEN_REPORT_WAIT_MS;
    const awaited = () =>
      this.owns() &&
      this.isLive() &&
      !this.reportedNew.has(path) &&
      !this.madeHere.has(path) &&
      !this.startupCandidates.has(path) &&
      this.registry.getMapping(path) === undefined &&
      this.registry.registrationFailed?.(path) !== true;
    while (awaited() && this.now() < until) await new Promise((resolve) => this.setTimer(() => resolve(undefined), 50));
  }

  /**
   * Whether the delete drain may pair the file at `path` with a removal it judges or waits to
   * judge: the file is empty or cannot be read, or its text is what this computer holds of one of
   * those notes (or of their files, for the note open here), or one of them has no text here.
   */
  private async mayBeRenamedTo(path: string): Promise<boolean> {
    // As the drain matches it: by the index's hash of the file, or by its text now.
    const hashes = new Set<string>();
    try {
      const [text, indexed] = await Promise.all([
        this.disk.readNote(path),
        this.disk.indexHash(path).catch(() => undefined),
      ]);
      if (text === "") return true;
      hashes.add(await sha256Hex(text));
      if (typeof indexed === "string") hashes.add(indexed);
    } catch {
      return true;
    }
    const removals = [
      ...[...this.pendingDiskDeletes].map(([docId, { relPath }]) => [docId, relPath] as const),
      ...[...this.judgedPaths].map(([relPath, docId]) => [docId, relPath] as const),
    ];
    if (removals.length > MATCH_CHECKS_MAX) return true;
    let may = false;
    await runPool(
      removals,
      async ([docId, relPath]) => {
        let text: string | null = null;
        try {
          text = await this.disk.docText(docId, relPath);
        } catch {
          // unknown: as one that has no text here
        }
        const agreed = this.openFileText(docId);
        if (text === null) may = true;
        for (const held of [text, agreed])
          if (typeof held === "string" && hashes.has(await sha256Hex(held))) may = true;
      },
      { concurrency: EXISTS_AT_ONCE, shouldStop: () => may },
    );
    return may;
  }

  /**
   * Asks for a registry pass `ms` from now, when new files a pass held back (notes it saw are gone
   * and may have been renamed to them) may register: nothing else may ask for one then. One timer;
   * an ask for sooner moves it, one for later waits for the pass it makes.
   */
  requestPassAfter(ms: number): void {
    if (this.stopped || !this.owns()) return;
    this.reportMovesWaiting();
    const due = this.now() + ms;
    if (this.heldFilesTimer !== null) {
      if (this.heldFilesDue <= due) return;
      this.clearTimer(this.heldFilesTimer);
    }
    const scope = this.scope;
    this.heldFilesDue = due;
    this.heldFilesTimer = this.setTimer(() => {
      this.heldFilesTimer = null;
      if (this.owns(scope)) this.handleRegistryChanged("held-files");
    }, ms + 1);
  }

  /** Remembers a removed note's path for the delete drain; `reported` when the host reported the file removed. */
  queueDiskDelete(path: string, reported = false): void {
    if (!this.isLive()) {
      this.heldStartupDeletes.add(path);
      return;
    }
    // A note renamed here whose move is not sent yet left its mapped path on purpose: no delete.
    const mapping = this.registry.noteAt ? this.registry.noteAt(path) : this.registry.getMapping(path);
    if (!mapping) return;
    const before = this.pendingDiskDeletes.get(mapping.docId);
    reported ||= before?.relPath === path && before.reported === true;
    this.pendingDiskDeletes.set(mapping.docId, { relPath: path, seenAt: this.now(), reported });
    const agreed = this.host.openNoteFileText?.(mapping.docId);
    if (agreed !== undefined) this.agreedAtRemoval.set(mapping.docId, agreed);
    this.pendingDeleteByPath.set(path, mapping.docId);
    this.armDiskDeleteDrain(DELETE_DRAIN_MS);
  }

  /** The file is back: no delete. */
  cancelDiskDelete(path: string): void {
    const docId = this.pendingDeleteByPath.get(path);
    this.pendingDeleteByPath.delete(path);
    this.heldStartupDeletes.delete(path);
    if (docId !== undefined) {
      this.pendingDiskDeletes.delete(docId);
      this.judgedAgain.delete(docId);
      this.agreedAtRemoval.delete(docId);
    }
  }

  protected armDiskDeleteDrain(ms: number): void {
    if (this.diskDeleteTimer !== null) this.clearTimer(this.diskDeleteTimer);
    const scope = this.scope;
    this.diskDeleteTimer = this.setTimer(() => {
      this.diskDeleteTimer = null;
      if (!this.owns(scope)) return;
      const run = this.drainDiskDeletes();
      this.deleteDrain = run;
      void run.finally(() => {
        if (this.deleteDrain === run) this.deleteDrain = null;
      });
    }, ms);
  }

  protected inboundFailure(path: string, docId: string, reason: string): void {
    this.registry.recordFailure({ kind: "inbound", path, docId, reason });
  }

  /**
   * Runs a move made in the program (`work`) in its turn of the channel's structural queue, while
   * no delete drain judges: one running is waited for first (at most 10 s), one due meanwhile waits
   * for the move. The drain judges removals and rename candidates by the paths they were reported
   * at, which the move changes (see `movedHere`): judged across it, a note renamed on disk just
   * before its folder was renamed here was moved on the server from and to the folder's old name,
   * taking the folder's rename back for everyone.
   */
  whileMovingHere<T>(work: () => Promise<T>): Promise<T> {
    return this.structural.run(
      () => this.untilDeleteDrainRests(),
      async () => {
        this.movesHere += 1;
        try {
          return await work();
        } finally {
          this.movesHere -= 1;
          if (this.movesHere === 0 && this.drainAfterMoves) {
            this.drainAfterMoves = false;
            if (this.owns()) this.armDiskDeleteDrain(DELETE_DRAIN_MS);
          }
        }
      },
    );
  }

  /** Runs a delete made in the program (`work`) in its turn of the channel's structural queue. */
  inStructuralTurn<T>(work: () => Promise<T>): Promise<T> {
    return this.structural.run(() => Promise.resolve(), work);
  }

  private async untilDeleteDrainRests(): Promise<void> {
    const until = this.now() + MOVE_DRAIN_WAIT_MS;
    while (this.draining && this.owns() && this.now() < until)
      await new Promise((resolve) => this.setTimer(() => resolve(undefined), 50));
  }

  /**
   * A move made in the program moved `from` (a note or a folder) to `to` on disk: the removals,
   * rename candidates and other reports the sync holds of paths at or under it, still to be
   * judged, are held at their new paths.
   */
  movedHere(from: string, to: string): void {
    const moved = (path: string) => rebasePath(path, from, to);
    const rekey = <V>(map: Map<string, V>, remade: (value: V, path: string) => V = (value) => value) => {
      for (const [path, value] of [...map]) {
        const next = moved(path);
        if (next === null || next === path) continue;
        map.delete(path);
        map.set(next, remade(value, next));
      }
    };
    const rekeySet = (set: Set<string>) => {
      for (const path of [...set]) {
        const next = moved(path);
        if (next === null || next === path) continue;
        set.delete(path);
        set.add(next);
      }
    };
    const repath = (map: Map<string, string>) => {
      for (const [key, path] of map) map.set(key, moved(path) ?? path);
    };
    for (const [docId, entry] of this.pendingDiskDeletes)
      this.pendingDiskDeletes.set(docId, { ...entry, relPath: moved(entry.relPath) ?? entry.relPath });
    rekey(this.pendingDeleteByPath);
    rekey(this.renameCandidates);
    rekey(this.startupCandidates);
    rekey(this.changesBeforeEnabled, (change, path) => ({ ...change, path }));
    rekey(this.ownWriteChecks, (check, path) => ({ ...check, change: { ...check.change, path } }));
    rekeySet(this.heldStartupDeletes);
    rekeySet(this.madeHere);
    rekeySet(this.reportedNew);
    repath(this.localChanges);
    repath(this.leftToOpening);
  }
}

/**
 * What goes out to the server: local changes queued, drained and pushed, the content run and the
 * full sync, their backoff and pause, Sync now and the retry of one note, a note history's reset,
 * and the unsent work kept across a stop. Calls only the modules below.
 */
import { PRODUCT_NAME } from "../rules/product";
import type { SessionDrain } from "./sessionParts";
import type { UploadFailure, UploadNote } from "./uploadRun";
import { SessionPresence } from "./sessionPresence";

export const LOCAL_DRAIN_MS = 800;
const WAIT_MS = 2_000;
const PAUSE_SAME_MS = 60_000;

export abstract class SessionOutbound extends SessionPresence {
  protected armLocalChangeDrain(delay: number): void {
    if (this.localChangeTimer !== null) this.clearTimer(this.localChangeTimer);
    const scope = this.scope;
    this.localChangeTimer = this.setTimer(() => {
      this.localChangeTimer = null;
      if (!this.owns(scope)) return;
      if (this.drain) this.armLocalChangeDrain(WAIT_MS);
      else void this.runLocalChangePush().catch(() => this.line("[sync] local change push failed"));
    }, delay);
  }

  /** Queues a note changed on this computer for a push. */
  protected queueLocalChange(docId: string, relPath: string, event?: [string, string]): void {
    this.localChanges.set(docId, relPath);
    if (event) this.note("info", event[0], event[1], { docId, path: relPath });
    this.armLocalChangeDrain(LOCAL_DRAIN_MS);
  }

  protected markDocPushed(docId: string): void {
    this.registry.markPushed(docId);
    this.localFailures.delete(docId);
    this.failureReasons.delete(docId);
    this.contentBackoff.clear(docId);
    this.divergedDocs.delete(docId);
    this.serverBehind.delete(docId);
  }

  protected logUploadFailure(f: UploadFailure): void {
    this.failureReasons.set(f.docId, f.reason);
    this.note("error", f.permanent ? "too-large" : "push-failed", `${f.relPath}: ${f.reason}`, {
      docId: f.docId,
      path: f.relPath,
    });
  }

  private recordPermanent(drain: SessionDrain): void {
    for (const f of drain.failedDocs()) if (f.permanent) this.permanentFailures.set(f.docId, { ...f, permanent: true });
  }

  private announcePause(untilMs: number): void {
    if (Math.abs(untilMs - this.toldPausedUntil) < PAUSE_SAME_MS) return;
    this.toldPausedUntil = untilMs;
    const d = new Date(untilMs);
    const time = `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
    this.note(
      "warn",
      "writes-paused",
      `Changes from this computer to this channel are paused until ${time}, because many notes were emptied within a minute. They are kept here and sent when the pause ends, or sooner if an owner or admin resumes it`,
    );
  }

  /** The document store merged an edit made outside the program: the result is sent. */
  handleExternalMerge(docId: string): void {
    if (!this.enabled || !this.owns()) return;
    const path = this.registry.pathForDocId(docId);
    if (path === undefined) return;
    this.divergedDocs.add(docId);
    this.queueLocalChange(docId, path, [
      "push-queued",
      `Merged an edit made outside ${PRODUCT_NAME}; sending the result`,
    ]);
  }

  /** The document store saw a note agree with the server. */
  handleConverged(docId: string): void {
    if (!this.owns() || this.divergedDocs.has(docId)) return;
    this.registry.markPushed(docId);
    this.serverEmpty.delete(docId);
  }

  /** Pushes every queued local change as one drain. */
  async runLocalChangePush(): Promise<void> {
    const vaultId = this.registry.vaultId ?? this.vault?.vaultId;
    if (!vaultId || !this.engine || !this.progress) {
      if (this.localChanges.size > 0) this.armLocalChangeDrain(WAIT_MS);
      return;
    }
    const notes = [...this.localChanges].map(([docId, relPath]) => ({ docId, relPath }));
    this.localChanges.clear();
    for (const n of notes) this.localInFlight.set(n.docId, n.relPath);
    const scope = this.scope;
    const drain: SessionDrain = this.parts.makeDrain({
      vaultId,
      notes,
      progress: this.progress,
      force: true,
      ingestFromFile: true,
      lazyPhase: true,
      isPushed: (docId) => this.registry.isPushed(docId),
      mustConnect: (docId) => this.divergedDocs.has(docId),
      pathOf: (docId) => this.registry.pathForDocWrite(docId),
      skip: (docId) => docId === this.suppressedDocId,
      markPushed: (docId) => this.markDocPushed(docId),
      onFailure: (f) => this.logUploadFailure(f),
      onPaused: (until) => this.announcePause(until),
      shouldStop: () => !this.owns(scope) || this.drain !== drain,
    });
    this.drain = drain;
    this.localDrain = drain;
    let result: Awaited<ReturnType<SessionDrain["run"]>> | null = null;
    try {
      result = await drain.run();
    } catch {
      this.line("[sync] local change push failed");
    }
    for (const n of notes) if (this.localInFlight.get(n.docId) === n.relPath) this.localInFlight.delete(n.docId);
    const replaced = this.drain !== drain;
    if (!replaced) this.drain = this.localDrain = null;
    if (!replaced && this.owns(scope)) {
      this.recordPermanent(drain);
      await this.registry.flushCheckpoint().catch(() => undefined);
    }
    if (replaced || !this.owns(scope) || result === null || result.cancelled) {
      if (this.owns(scope)) {
        for (const n of notes) if (!this.localChanges.has(n.docId)) this.localChanges.set(n.docId, n.relPath);
        this.armLocalChangeDrain(WAIT_MS);
      }
      return;
    }
    const failed = new Map(drain.failedDocs().map((f) => [f.docId, f]));
    for (const n of notes) {
      const f = failed.get(n.docId);
      if (f && !f.permanent) {
        this.localFailures.set(n.docId, n.relPath);
        this.divergedDocs.add(n.docId);
      } else if (!f) this.localFailures.delete(n.docId);
    }
    this.storeLiveStampIfOwed();
    if (!this.contentRunAfterLocal && !this.syncNowAfterLocal && this.engine?.backfillSettled() !== false)
      this.completeRun();
    // The run goes on (Sync now or a content run follows, or the download has not settled), but
    // what this push sent or failed is told now: a retried note's row goes once it is sent.
    else this.reportAttention();
    if (this.syncNowAfterLocal) {
      this.line(`[sync] ${this.label()}: Sync now pressed during a local-change run; running it now`);
      this.contentRunAfterLocal = false;
      await this.syncNow(false).catch(() => this.line("[sync] queued Sync now failed"));
    } else if (this.contentRunAfterLocal) {
      this.contentRunAfterLocal = false;
      this.line(`[sync] ${this.label()}: content run asked for during a local-change run; asking again`);
      this.startContentRunIfNeeded();
    }
  }

  protected storeLiveStampIfOwed(): void {
    if (!this.liveStampOwed || this.hasUnsentWork()) return;
    this.liveStampOwed = false;
    try {
      void Promise.resolve(this.registry.stampLive?.()).catch(() =>
        this.line("[sync] the last-live mark could not be stored"),
      );
    } catch {
      this.line("[sync] the last-live mark could not be stored");
    }
  }

  /** Starts a whole-channel content run when some note is not yet confirmed. */
  startContentRunIfNeeded(): void {
    if (!this.enabled || !this.owns()) return;
    if (this.drain) {
      if (this.drain === this.localDrain) this.contentRunAfterLocal = true;
      else this.contentRunAfterRun = true;
      return;
    }
    if (this.runsWaiting > 0 || this.emptyProbe || (this.engine && !this.engine.backfillSettled())) return;
    const work = this.contentWork();
    if (work.length === 0) {
      const phase = this.progress?.snapshot().phase;
      if (!(phase === "done" || (phase === "error" && !this.channelStalled))) {
        for (const n of this.registry.mappedNotes()) {
          if (n.docId === this.suppressedDocId || this.serverEmpty.has(n.docId) || this.serverBehind.has(n.docId))
            continue;
          if (this.registry.isPushed(n.docId)) this.progress?.doc(n.docId, "synced");
        }
        this.completeRun();
      }
      this.channelStalled = false;
      return;
    }
    this.channelStalled = false;
    const now = this.now();
    if (work.every((n) => this.contentBackoff.isWaiting(n.docId, now))) {
      this.armBackoffWake();
      // Nothing is sent before a back-off ends, so a run under way (a local push that asked for
      // this one) ends here, its failures waiting, rather than staying "uploading".
      const phase = this.progress?.snapshot().phase;
      if (!(phase === "done" || phase === "error")) this.completeRun();
      return;
    }
    const run = this.runBulkSync().catch(() => this.line("[sync] content sync failed"));
    this.bulkRunDone = run;
    void run.finally(() => {
      if (this.bulkRunDone === run) this.bulkRunDone = null;
    });
  }

  private contentWork(): UploadNote[] {
    return this.registry
      .mappedNotes()
      .filter(
        (n) =>
          n.docId !== this.suppressedDocId &&
          !this.emptyEverywhere.has(n.docId) &&
          !this.permanentFailures.has(n.docId) &&
          (!this.registry.isPushed(n.docId) || this.serverEmpty.has(n.docId) || this.serverBehind.has(n.docId)),
      );
  }

  protected armBackoffWake(): void {
    if (this.contentBackoffTimer !== null) this.clearTimer(this.contentBackoffTimer);
    this.contentBackoffTimer = null;
    const at = this.contentBackoff.earliestNextAt();
    if (at === undefined) return;
    const scope = this.scope;
    const wake = (ms: number) => {
      this.contentBackoffTimer = this.setTimer(() => {
        this.contentBackoffTimer = null;
        if (!this.owns(scope)) return;
        if (this.drain && this.drain !== this.localDrain) return wake(WAIT_MS);
        this.startContentRunIfNeeded();
      }, ms);
    };
    wake(Math.max(0, at - this.now()));
  }

  /** A content run over every mapped note, in its turn of the shared bulk budget. */
  async runBulkSync(): Promise<void> {
    const scope = this.scope;
    const vaultId = this.registry.vaultId ?? this.vault?.vaultId;
    if (!vaultId) return;
    const ticket = this.budget.bulk.acquire({ onScreen: this.onScreen });
    this.runTickets.add(ticket);
    try {
      if (!ticket.granted) {
        this.runsWaiting += 1;
        this.report({ waiting: true });
        try {
          await ticket.ready;
        } finally {
          this.runsWaiting -= 1;
        }
        if (!this.owns(scope) || this.stopped) return;
        this.report({ waiting: this.runsWaiting > 0 || this.waitingTurn });
      }
      if (this.drain) {
        if (this.drain === this.localDrain) this.contentRunAfterLocal = true;
        else this.contentRunAfterRun = true;
        return;
      }
      this.contentRunAfterRun = false;
      const drain: SessionDrain = this.parts.makeDrain({
        vaultId,
        notes: this.registry.mappedNotes(),
        progress: this.progress ?? undefined,
        isPushed: (docId) => this.registry.isPushed(docId),
        include: (docId) => this.serverEmpty.has(docId) || this.serverBehind.has(docId),
        priority: (docId) => this.serverEmpty.has(docId),
        mustConnect: (docId) => this.divergedDocs.has(docId),
        pathOf: (docId) => this.registry.pathForDocWrite(docId),
        skip: (docId) =>
          docId === this.suppressedDocId ||
          this.emptyEverywhere.has(docId) ||
          this.permanentFailures.has(docId) ||
          this.contentBackoff.isWaiting(docId, this.now()),
        markPushed: (docId) => {
          this.markDocPushed(docId);
          this.serverEmpty.delete(docId);
        },
        onFailure: (f) => {
          this.logUploadFailure(f);
          if (!f.permanent) {
            this.contentBackoff.record(f.docId, this.now());
            this.armBackoffWake();
          }
        },
        onPaused: (until) => this.announcePause(until),
        shouldStop: () => !this.owns(scope) || this.drain !== drain,
      });
      this.drain = drain;

      const result = await drain.run();
      if (!this.owns(scope) || this.drain !== drain) return;
      this.drain = null;
      this.recordPermanent(drain);
      await this.registry.flushCheckpoint().catch(() => undefined);
      if (!this.owns(scope) || result.cancelled) return;
      for (const f of drain.failedDocs()) if (!f.permanent) this.localFailures.set(f.docId, f.relPath);
      this.completeRun();
      if (this.serverEmptyTruncated && result.pushed > 0) {
        this.serverEmptyTruncated = false;
        this.engine?.refresh();
      }
    } finally {
      ticket.release();
      this.runTickets.delete(ticket);
    }
    if (this.contentRunAfterRun && this.owns(scope) && !this.drain) {
      this.contentRunAfterRun = false;
      this.startContentRunIfNeeded();
    }
  }

  /** Resolves once no content run is going. */
  async whenBulkSyncSettled(): Promise<void> {
    while (this.bulkRunDone) await this.bulkRunDone;
  }

  /** Sync now, as the user asked for it. */
  retrySync(): void {
    if (!this.enabled || !this.owns()) return;
    this.contentBackoff.clearAll();
    if (this.drain && this.drain !== this.localDrain) {
      for (const [docId, path] of this.liveLocalFailures()) this.localChanges.set(docId, path);
      if (this.localChanges.size > 0) this.armLocalChangeDrain(WAIT_MS);
      return;
    }
    if (this.drain) {
      this.note(
        "info",
        "retry",
        this.syncNowAfterLocal
          ? "Sync now requested again; one full sync is already waiting for a local-change check to end"
          : "Sync now requested; a local-change check is running, so a full sync follows it",
      );
      this.syncNowAfterLocal = true;
      this.progress?.phase("registering");
      return;
    }
    void this.syncNow(true).catch(() => this.line("[sync] queued Sync now failed"));
  }

  /** Pulls the registry, runs content and sends the failed local changes again. */
  async syncNow(logIt = true): Promise<void> {
    const scope = this.scope;
    this.syncNowAfterLocal = false;
    this.contentBackoff.clearAll();
    if (logIt) this.note("info", "retry", "Sync now requested");
    const running = this.drain;
    this.drain = this.localDrain = null;
    running?.stop();
    this.progress?.phase("registering", 0);
    try {
      await this.registry.pull({ authority: false });
    } catch {
      this.line("[sync] manual retry pull failed");
    }
    if (!this.owns(scope)) return;
    this.host.onRegistryChanged?.();
    this.startContentRunIfNeeded();
    for (const [docId, path] of this.liveLocalFailures()) this.localChanges.set(docId, path);
    if (this.localChanges.size > 0) this.armLocalChangeDrain(WAIT_MS);
  }

  /** Sends one note again, even when it failed for good. */
  retryDoc(docId: string): void {
    const path = this.registry.pathForDocId(docId);
    if (path === undefined) return;
    this.note("info", "retry", "Retrying this note", { docId, path });
    this.permanentFailures.delete(docId);
    this.contentBackoff.clear(docId);
    this.reportAttention();
    this.engine?.forgetRetry(docId);
    this.registry.unmarkPushed(docId);
    this.divergedDocs.add(docId);
    this.emptyEverywhere.delete(docId);
    this.queueLocalChange(docId, path);
  }

  /** Replaces the note's history on the server with its file's text. */
  async resetNoteHistory(docId: string): Promise<{ bytesFreed: number }> {
    if (!this.enabled || !this.owns()) throw new Error("sync is not enabled for this channel");
    const path = this.registry.pathForDocId(docId);
    if (path === undefined) throw new Error(`no note is mapped to ${docId}`);
    const server = this.parts.server;
    if (!server) throw new Error("sync is not enabled for this channel");
    const scope = this.scope;
    const text = await this.disk.readNote(path);
    const { bytesBefore, bytesAfter } = await server.resetNoteHistory(docId, text);
    if (!this.owns(scope)) throw new Error("channel changed");
    await this.disk.clearHistory(docId);
    this.permanentFailures.delete(docId);
    this.registry.unmarkPushed(docId);
    this.divergedDocs.add(docId);
    this.note("info", "reset-history", `Cleared the saved edit history for ${path} and re-sent it from the file`, {
      docId,
      path,
    });
    this.line(
      `[sync] reset history for ${path}: ${(bytesBefore / 1_048_576).toFixed(1)} MB → ${(bytesAfter / 1024).toFixed(1)} KB`,
    );
    this.startContentRunIfNeeded();
    return { bytesFreed: Math.max(0, bytesBefore - bytesAfter) };
  }

  /** Local failures whose note is still mapped, with the path brought up to date. */
  protected liveLocalFailures(): Map<string, string> {
    const live = new Map<string, string>();
    for (const docId of this.localFailures.keys()) {
      const path = this.registry.pathForDocId(docId);
      if (path !== undefined) live.set(docId, path);
    }
    return live;
  }

  /** True while anything of this computer's is not yet on the server. */
  hasUnsentWork(): boolean {
    return (
      this.localChanges.size > 0 ||
      this.localInFlight.size > 0 ||
      this.liveLocalFailures().size > 0 ||
      this.unsentAtStop.length > 0 ||
      this.divergedDocs.size > 0 ||
      this.serverEmpty.size > 0 ||
      this.serverBehind.size > 0 ||
      this.drain !== null ||
      this.runsWaiting > 0 ||
      this.runTickets.size > 0 ||
      (this.onScreen && this.host.openNoteUnsent?.() === true)
    );
  }

  /** The local changes not yet sent, later entries winning. */
  unsentLocalChanges(): { docId: string; relPath: string }[] {
    const merged = new Map<string, string>();
    for (const n of this.unsentAtStop) merged.set(n.docId, n.relPath);
    for (const [docId, path] of this.localInFlight) merged.set(docId, path);
    for (const [docId, path] of this.liveLocalFailures()) merged.set(docId, path);
    for (const [docId, path] of this.localChanges) merged.set(docId, path);
    return [...merged].map(([docId, relPath]) => ({ docId, relPath }));
  }

  /** Takes over a stopped session's unsent changes. */
  requeueLocalChanges(list: { docId: string; relPath: string }[]): void {
    if (this.stopped) return;
    let queued = false;
    for (const n of list) {
      if (this.localChanges.has(n.docId)) continue;
      this.localChanges.set(n.docId, n.relPath);
      queued = true;
    }
    if (queued) this.armLocalChangeDrain(LOCAL_DRAIN_MS);
  }

  configWritesSettled(): Promise<unknown> {
    return this.registry.configWritesSettled();
  }
}

/**
 * What comes in from the server: access changes and revocations, the first download's progress,
 * watchdog and completion, and the server's reports of notes it holds empty, is behind on or gave up
 * retrying. Calls the connection, reporting and state below; logging an upload failure and the
 * content backoff's wake are the outbound module's.
 */
import type { VaultScope } from "../bridge/vaultScopes";
import type { UploadFailure } from "./uploadRun";
import { SessionConnection, AUTHORITY_MS } from "./sessionConnection";

const REAUTH_RETRY_MS = 120_000;
const WATCHDOG_MS = 30_000;
const EMPTY_BATCH = 2_000;
const EMPTY_CHECKS_AT_ONCE = 8;
const RETRY_GIVEN_UP = "The server could not read this note five times in a row. Other notes keep syncing.";
const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export abstract class SessionInbound extends SessionConnection {
  // Answered by the modules above.
  protected abstract logUploadFailure(f: UploadFailure): void;
  protected abstract armBackoffWake(): void;

  revocationAuthority(): boolean {
    if (!this.isLive()) return false;
    return (this.aclChangedAt > 0 && this.now() - this.aclChangedAt <= AUTHORITY_MS) || this.authorityPulls > 0;
  }
  authoritativeRevoked(): string[] | null {
    return this.serverRevoked.size > 0 ? [...this.serverRevoked] : null;
  }
  revocationRefused(docIds: string[]): void {
    for (const docId of docIds) this.serverRevoked.delete(docId);
  }
  localUserId(): string | null {
    return this.account?.userId ?? this.presence?.id ?? null;
  }

  /** The server says the channel's permissions changed. */
  handleServerReauth(scope: VaultScope | null): void {
    if (!this.owns(scope)) return;
    this.aclChangedAt = this.now();
    this.note("info", "reauth", "Permissions changed. Checking access again");
    this.host.refreshOpenAccess?.();
    this.handleRegistryChanged("reauth");
    this.host.onAclChanged?.();
    const wait = this.reauthRetryAt - this.now();
    if (wait <= 0) return this.retryAfterAccessChange();
    if (this.reauthTimer !== null) return;
    this.reauthTimer = this.setTimer(() => {
      this.reauthTimer = null;
      if (this.owns(scope)) this.retryAfterAccessChange();
    }, wait);
  }

  private retryAfterAccessChange(): void {
    this.reauthRetryAt = this.now() + REAUTH_RETRY_MS;
    this.contentBackoff.allowOneTryNow(this.now());
    this.armBackoffWake();
    this.pictures?.accessChanged?.();
  }

  handleServerRevoked(docIds: string[], truncated: boolean, scope: VaultScope | null): void {
    if (!this.owns(scope) || docIds.length === 0) return;
    this.aclChangedAt = this.now();
    for (const docId of docIds) this.serverRevoked.add(docId);
    this.line(`[sync] server revoked ${docIds.length} doc(s) we hold${truncated ? " (truncated)" : ""}`);
    const n = docIds.length;
    this.note("warn", "revoked", `Access to ${n} ${plural(n, "note", "notes")} was removed`);
    this.handleRegistryChanged("acl-revoked");
  }

  handleServerDrop(docId: string, scope: VaultScope | null): void {
    if (this.owns(scope)) this.serverRevoked.add(docId);
  }

  protected beginDownloadPhase(): void {
    const engine = this.engine;
    const progress = this.progress;
    if (!engine || !progress) return;
    this.downloadPhase = true;
    const { done, total } = engine.inboundProgress();
    this.lastInboundDone = done;
    this.lastInboundTotal = total;
    progress.phase("downloading", Math.max(0, total - done));
    this.armWatchdog();
    if (this.vaultStatus === "synced" && engine.backfillSettled()) this.handleInboundIdle();
  }

  protected armWatchdog(): void {
    if (this.channelWatchdog !== null) this.clearTimer(this.channelWatchdog);
    this.channelWatchdog = this.setTimer(() => {
      this.channelWatchdog = null;
      if (!this.downloadPhase || this.vaultStatus === "synced" || this.waitingTurn) return;
      this.endDownloadPhase();
      this.channelStalled = true;
      this.progress?.phase("error");
      this.giveTurnBack("its channel stalled");
    }, WATCHDOG_MS);
  }

  private endDownloadPhase(): void {
    this.downloadPhase = false;
    if (this.channelWatchdog !== null) this.clearTimer(this.channelWatchdog);
    this.channelWatchdog = null;
  }

  protected handleInboundProgress(done: number, total: number): void {
    if (!this.downloadPhase || !this.progress) return;
    if (total > this.lastInboundTotal) this.progress.addTotal(total - this.lastInboundTotal);
    this.lastInboundTotal = Math.max(total, this.lastInboundTotal);
    for (let i = this.lastInboundDone; i < done; i += 1) this.progress.item("ok");
    this.lastInboundDone = Math.max(done, this.lastInboundDone);
  }

  protected handleInboundIdle(): void {
    this.endDownloadPhase();
    this.releaseFirstSyncTicket();
    this.startContentRunIfNeeded();
  }

  /** Ends a run: `done` when nothing failed, else `error`, then reports attention. */
  protected completeRun(): void {
    this.endDownloadPhase();
    const failed =
      (this.drain?.failedDocs().length ?? 0) > 0 ||
      this.liveLocalFailures().size > 0 ||
      this.permanentFailures.size > 0 ||
      this.pullFailureRaised() ||
      this.registry.failures().length > 0;
    this.progress?.phase(failed ? "error" : "done");
    this.progress?.flush();
    this.reportAttention();
  }

  /** The server asks for the content of notes it holds empty. */
  handleServerEmpty(docIds: string[], truncated: boolean): void {
    this.endDownloadPhaseWatchdogOnly();
    const n = docIds.length;
    if (n > 0) this.note("info", "server-empty", `Server asked for the content of ${n} ${plural(n, "note", "notes")}`);
    this.serverEmptyTruncated = truncated;
    const scope = this.scope;
    const ids = docIds.filter((d) => !this.emptyEverywhere.has(d) && !this.permanentFailures.has(d));
    this.emptyProbe = (async () => {
      const stillAsked = new Set<string>();
      const empty: string[] = [];
      for (let i = 0; i < ids.length; i += EMPTY_CHECKS_AT_ONCE) {
        if (!this.owns(scope)) return;
        await Promise.all(
          ids.slice(i, i + EMPTY_CHECKS_AT_ONCE).map(async (docId) => {
            const path = this.registry.pathForDocId(docId);
            if (path === undefined || !(await this.emptyBothSides(docId, path))) stillAsked.add(docId);
            else empty.push(docId);
          }),
        );
      }
      if (!this.owns(scope)) return;
      for (const docId of empty) {
        this.emptyEverywhere.add(docId);
        this.registry.markPushed(docId);
        this.progress?.doc(docId, "synced");
      }
      this.serverEmpty = stillAsked;
      const server = this.parts.server;
      const vaultId = this.registry.vaultId ?? this.vault?.vaultId;
      if (server && vaultId) {
        for (let i = 0; i < empty.length; i += EMPTY_BATCH) {
          try {
            await server.confirmEmptyNotes(vaultId, empty.slice(i, i + EMPTY_BATCH));
          } catch {
            break;
          }
        }
      }
    })().finally(() => {
      this.emptyProbe = null;
      this.startContentRunIfNeeded();
    });
  }

  private endDownloadPhaseWatchdogOnly(): void {
    if (this.channelWatchdog !== null) this.clearTimer(this.channelWatchdog);
    this.channelWatchdog = null;
  }

  private async emptyBothSides(docId: string, path: string): Promise<boolean> {
    try {
      if ((await this.disk.readNote(path)) !== "") return false;
      return (await this.disk.docText(docId, path)) === "";
    } catch {
      return false;
    }
  }

  /** Resolves once the server-empty check ends. */
  async whenEmptyCheckSettled(): Promise<void> {
    await this.emptyProbe;
  }

  /** The server has not received every edit of these notes. */
  handleServerBehind(docIds: string[]): void {
    const n = docIds.length;
    if (n > 0)
      this.note("info", "server-behind", `${n} ${plural(n, "note has", "notes have")} edits the server never received`);
    this.serverBehind = new Set(docIds);
    for (const docId of docIds) this.divergedDocs.add(docId);
    this.startContentRunIfNeeded();
  }

  /** The socket gave up retrying these notes: they wait for the user's retry. */
  handleRetryGivenUp(docIds: string[]): void {
    for (const docId of docIds) {
      const relPath = this.registry.pathForDocId(docId) ?? "";
      const failure = { docId, relPath, reason: RETRY_GIVEN_UP, permanent: true };
      this.permanentFailures.set(docId, failure);
      this.logUploadFailure({ ...failure, permanent: true });
    }
    this.reportAttention();
  }
}

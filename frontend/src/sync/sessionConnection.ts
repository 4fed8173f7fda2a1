/**
 * The channel's connection: the socket (made, started when the first-sync turn allows, its status),
 * the first-sync turn, becoming live, and the registry's pulls in bursts, held while deletes seen on
 * disk settle or moves are still being made. Calls reporting and state below; the socket's handlers,
 * the download watchdog, presence, voice, the content run and queued disk deletes are above.
 */
import type { VaultScope } from "../bridge/vaultScopes";
import { bootMark } from "./bootMarks";
import type { ChannelReport } from "./channelSyncState";
import type { EngineHandlers, SessionEngine } from "./sessionParts";
import { SessionReporting } from "./sessionReporting";

const BURST_MS = 250;
const BURST_CUTOFF_MS = 1_000;
export const HOLD_CEILING_MS = 10_000;
export const AUTHORITY_MS = 60_000;
const PULL_STREAK = 3;
const PULL_STREAK_SLOW = 2;
const PULL_SLOW_MS = 300_000;
export const messageOf = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === "string" ? error : String(error);
const statusOf = (error: unknown) => (error as { status?: unknown } | null)?.status;

export abstract class SessionConnection extends SessionReporting {
  // Answered by the modules above.
  protected abstract engineHandlers(scope: VaultScope | null): EngineHandlers;
  protected abstract armWatchdog(): void;
  abstract announcePresence(): void;
  protected abstract endVoice(): void;
  abstract startContentRunIfNeeded(): void;
  abstract queueDiskDelete(path: string, reported?: boolean): void;

  protected startVaultEngine(): void {
    const vaultId = this.registry.vaultId ?? this.vault?.vaultId ?? null;
    if (!vaultId || (this.engine && this.engineVaultId === vaultId)) return;
    const earlier = this.engine;
    if (earlier) void earlier.stop().catch(() => undefined);
    this.endVoice();
    bootMark("channel-start");
    this.vaultStatus = "connecting";
    this.host.emitStatus?.();
    const scope = this.scope;
    const engine = this.parts.makeEngine(this.engineHandlers(scope));
    this.engine = engine;
    this.engineVaultId = vaultId;
    this.startWhenTurnAllows(engine, scope);
    this.announcePresence();
  }

  protected handleStatus(status: string): void {
    if (status !== "synced") {
      this.endVoice();
      if (this.vaultPresence.size > 0) {
        this.vaultPresence.clear();
        this.host.onVaultPresence?.([]);
      }
      this.pullFailures = null;
    }
    this.vaultStatus = status;
    this.report({ channel: status as ChannelReport["channel"] });
    if ((status === "error" || status === "no-access") && !this.everSynced)
      this.giveTurnBack("its channel closed before it was ready");
    this.host.emitStatus?.();
    this.host.onVaultStatus?.(status);
    if (status === "synced") {
      this.everSynced = true;
      this.markLive();
      this.handleRegistryChanged("channel-synced");
    }
  }

  /** Opens the socket once the first-sync turn (when the channel needs one) is granted. */
  private startWhenTurnAllows(engine: SessionEngine, scope: VaultScope | null): void {
    if (!this.parts.isFirstSync?.()) {
      engine.start();
      return;
    }
    const ticket = this.budget.bulk.acquire({ onScreen: this.onScreen });
    this.firstSyncTicket = ticket;
    const go = () => {
      this.turnHoldTimer = this.setTimer(() => {
        this.turnHoldTimer = null;
        this.line(`[sync] ${this.label()}: first-sync turn given back, it held its turn too long`);
        this.giveTurnBack(null);
      }, this.budget.turnHoldMs);
      engine.start();
    };
    if (ticket.granted) return go();
    this.waitingTurn = true;
    this.report({ waiting: true });
    void ticket.ready.then(() => {
      if (this.engine !== engine || !this.owns(scope) || this.firstSyncTicket !== ticket) return;
      this.waitingTurn = false;
      this.report({ waiting: this.runsWaiting > 0 });
      if (this.downloadPhase) this.armWatchdog();
      go();
    });
  }

  protected giveTurnBack(reason: string | null): void {
    const ticket = this.firstSyncTicket;
    if (!ticket || this.waitingTurn) return;
    if (reason) this.line(`[sync] ${this.label()}: first-sync turn given back, ${reason}`);
    ticket.release();
    this.firstSyncTicket = null;
    if (this.turnHoldTimer !== null) this.clearTimer(this.turnHoldTimer);
    this.turnHoldTimer = null;
    if (!this.onScreen && this.isActive()) {
      const again = this.budget.bulk.acquire({ onScreen: false });
      this.firstSyncTicket = again;
      if (!again.granted) {
        this.waitingTurn = true;
        void again.ready.then(() => {
          if (this.firstSyncTicket === again) this.waitingTurn = false;
        });
      }
    }
  }

  protected releaseFirstSyncTicket(): void {
    if (!this.firstSyncTicket || this.waitingTurn) return;
    this.firstSyncTicket.release();
    this.firstSyncTicket = null;
    if (this.turnHoldTimer !== null) this.clearTimer(this.turnHoldTimer);
    this.turnHoldTimer = null;
  }

  /** Reconnects the socket now. */
  reconnectChannel(): void {
    this.engine?.reconnectNow();
  }

  protected markLive(): void {
    if (!this.everSynced || !this.pulledOnce || !this.lifecycle.take("live")) return;
    this.liveSince = this.now();
    const held = [...this.heldStartupDeletes];
    this.heldStartupDeletes.clear();
    for (const path of held) this.queueDiskDelete(path);
    // The files that appeared meanwhile and are still new are judged with the held removals, from now.
    if (this.pendingDiskDeletes.size > 0)
      for (const path of this.startupCandidates.keys())
        if (!this.renameCandidates.has(path) && !this.registry.getMapping(path) && !this.madeHere.has(path))
          this.renameCandidates.set(path, this.liveSince);
    this.startupCandidates.clear();
    if (this.pendingDiskDeletes.size > 0) this.holdPull();
  }

  isLive(): boolean {
    return this.lifecycle.is("live");
  }

  /** Asks for a registry pull; requests come in bursts and pull once per burst. */
  handleRegistryChanged(reason: string): void {
    this.line(`[sync] registry pull requested (${reason})`);
    if (!this.enabled || !this.owns()) {
      if (this.owns()) this.pullBeforeEnabled = reason;
      return;
    }
    const now = this.now();
    if (this.isLive() && this.aclChangedAt > 0 && now - this.aclChangedAt <= AUTHORITY_MS) this.pullAuthority = true;
    if (this.burstStart === null) this.burstStart = now;
    else if (now - this.burstStart >= BURST_CUTOFF_MS) return;
    if (this.burstTimer !== null) this.clearTimer(this.burstTimer);
    this.burstTimer = this.setTimer(() => this.firePull(), BURST_MS);
  }

  hasPendingRegistryPull(): boolean {
    return this.burstTimer !== null || this.pullAfterDiskDeletes;
  }

  protected deletesPending(): boolean {
    return this.pendingDiskDeletes.size > 0 || this.renameCandidates.size > 0 || this.draining;
  }
  protected holdAtCeiling(): boolean {
    return this.pullHeldSince !== null && this.now() - this.pullHeldSince >= HOLD_CEILING_MS;
  }

  private firePull(): void {
    this.burstTimer = null;
    this.burstStart = null;
    if (!this.owns()) return;
    if (this.deletesPending() && !this.holdAtCeiling()) {
      this.holdPull();
      return;
    }
    this.releaseHold();
    void this.pullRegistry();
  }

  /** Marks a pull as owed until deletes settle, at most 10 seconds from the first hold. */
  protected holdPull(): void {
    this.pullAfterDiskDeletes = true;
    if (this.pullHeldSince !== null && !this.holdAtCeiling()) return;
    this.pullHeldSince = this.now();
    if (this.pullHoldTimer !== null) this.clearTimer(this.pullHoldTimer);
    this.pullHoldTimer = this.setTimer(() => {
      this.pullHoldTimer = null;
      if (this.pullAfterDiskDeletes) this.handleRegistryChanged("hold-ceiling");
    }, HOLD_CEILING_MS);
  }

  protected releaseHold(): void {
    this.pullAfterDiskDeletes = false;
    this.pullHeldSince = null;
    if (this.pullHoldTimer !== null) this.clearTimer(this.pullHoldTimer);
    this.pullHoldTimer = null;
  }

  private async pullRegistry(): Promise<boolean> {
    const scope = this.scope;
    const authority = this.pullAuthority;
    this.pullAuthority = false;
    if (authority) this.authorityPulls += 1;
    const mark = this.parts.parked?.mark();
    try {
      const answer = await this.registry.pull({ authority });
      if (!this.owns(scope)) return false;
      await this.settleParked(scope, mark);
      this.pullFailures = null;
      this.pulledOnce = true;
      this.markLive();
      if (answer.changed) this.host.onRegistryChanged?.();
      this.startContentRunIfNeeded();
      this.pictures?.reconcile();
      return true;
    } catch (error) {
      if (!this.owns(scope)) return false;
      await this.settleParked(scope);
      this.recordPullFailure(error);
      this.line("[sync] registry pull failed");
      return false;
    } finally {
      if (authority) this.authorityPulls -= 1;
      if (this.owns(scope)) this.reportMovesWaiting();
    }
  }

  /** Tells whether a move made here still waits to be sent: until it is, the channel is not in sync. */
  protected reportMovesWaiting(): void {
    this.report({ movesWaiting: this.registry.movesWaitingToSend?.() ?? false });
  }

  /**
   * Applies the updates parked for notes the registry maps now (up to `mark`; all of them without
   * one) and asks the socket again for notes whose early updates overflowed the buffer.
   */
  protected async settleParked(scope: VaultScope | null, mark?: number): Promise<void> {
    const parked = this.parts.parked;
    if (!parked) return;
    try {
      await parked.settle(mark);
      if (!this.owns(scope)) return;
      const again = await parked.takeOverflowed();
      if (again.length === 0 || !this.owns(scope)) return;
      this.line(`[sync] asking again for ${again.length} note(s) whose early backfill overflowed the buffer`);
      this.engine?.refresh();
    } catch {
      this.line("[sync] the updates held for notes not yet mapped could not be applied");
    }
  }

  private recordPullFailure(error: unknown): void {
    if (this.vaultStatus !== "synced") return;
    const status = statusOf(error);
    if (status === 401 || status === 426) return;
    const aborted = (error as { name?: unknown } | null)?.name === "AbortError";
    const reason = aborted ? "the server took too long to answer" : messageOf(error);
    const streak = this.pullFailures ?? { count: 0, since: this.now(), reason };
    this.pullFailures = { count: streak.count + 1, since: streak.since, reason };
    if (!this.pullFailureRaised()) return;
    const phase = this.progress?.snapshot().phase;
    if (phase === "done") this.completeRun();
    else this.reportAttention();
  }

  protected pullFailureRaised(): boolean {
    const f = this.pullFailures;
    if (!f || this.vaultStatus !== "synced") return false;
    return f.count >= PULL_STREAK || (f.count >= PULL_STREAK_SLOW && this.now() - f.since >= PULL_SLOW_MS);
  }

  /**
   * Gives a folder or note its colour for everyone in the channel (null clears it). False when
   * sync is off or the registry does not know the path; a refusal of the server is thrown.
   */
  async setItemColor(path: string, colour: string | null): Promise<boolean> {
    if (!this.enabled) return false;
    return this.registry.setColor(path, colour);
  }
}

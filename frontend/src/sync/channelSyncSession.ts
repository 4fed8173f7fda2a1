/**
 * The orchestrator of one synced channel: it starts and stops the channel's registry, socket and
 * drains, and wires the socket's handlers to the modules below (see sessionState.ts for the chain).
 * A session starts once; its owner makes a new one to start again. Every asynchronous step re-checks
 * that its scope is still current and ends silently when not.
 */
import type { VaultScope } from "../bridge/vaultScopes";
import { ProgressSink } from "./progressSink";
import type { EngineHandlers } from "./sessionParts";
import { messageOf } from "./sessionConnection";
import { LOCAL_DRAIN_MS } from "./sessionOutbound";
import { SessionPictureHooks } from "./sessionPictureHooks";
import type { MemberPresence, SessionPartsOf, StartAnswer, StartAuth } from "./sessionTypes";

export type * from "./sessionParts";
export type * from "./sessionTypes";
/** The parts the session drives, wired by its owner. */
export type SessionParts = SessionPartsOf<ChannelSyncSession>;

export class ChannelSyncSession extends SessionPictureHooks {
  /** Starts the channel's sync once: primes, reconciles with the server and opens the socket. */
  async start(auth: StartAuth, options: { onPrimed?(): void } = {}): Promise<StartAnswer> {
    if (this.started) return { ok: false, reason: "a channel session starts once" };
    const vault = this.vault;
    if (!vault) return { ok: false, reason: "no channel" };
    const orgId = auth.activeOrganizationId;
    if (!orgId) return { ok: false, reason: "no active workspace" };
    this.lifecycle.take("start");
    const opening = {
      orgId: vault.orgId,
      vaultPath: vault.path,
      vaultEpoch: vault.epoch,
      client: this.account?.client ?? null,
    };
    const scope = this.onScreen ? this.scopes.begin(opening) : this.scopes.open(opening);
    scope.serverVaultId = vault.vaultId;
    this.scope = this.lastScope = scope;
    const user = auth.user;
    if (user) this.presence = { id: user.id, name: user.name || user.email || "" };
    const clock = this.parts.clock;
    this.progress = new ProgressSink({
      onProgress: (snapshot) => {
        if (snapshot) this.logRunPhase(snapshot);
        this.host.onSyncProgress?.(snapshot);
        this.report({ progress: snapshot });
      },
      onDocState: (states) => this.host.onDocState?.(states),
      ...(clock ? { now: () => clock.now(), setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout } : {}),
    });
    const attached = this.parts.attach?.(this).then(
      (stops) => {
        if (this.stopped) for (const stop of stops) stop();
        else this.stops.push(...stops);
      },
      () => this.line("[sync] the list of file types could not be handed to this vault"),
    );

    try {
      if ((await this.registry.primeLocal(vault.orgId, vault.vaultId)) && this.owns(scope)) {
        this.lifecycle.take("primed");
        this.oweHeldApart();
        this.host.publishRegistryMap?.();
        options.onPrimed?.();
        this.startVaultEngine();
      }
    } catch {
      this.line("[sync] local prime failed; falling back to reconcile-first");
    }

    try {
      await attached;
      if (!this.owns(scope)) return { ok: false, reason: "channel changed" };
      await this.parts.refreshFileTypes?.().catch(() => false);
      if (!this.owns(scope)) return { ok: false, reason: "channel changed" };
      const answer = await this.registry.reconcile({
        organizationId: vault.orgId,
        vaultId: vault.vaultId,
        vaultName: vault.name,
        seedIfEmpty: vault.seedIfEmpty ?? false,
      });
      if (!this.owns(scope)) return { ok: false, reason: "channel changed" };
      this.lifecycle.take("reconciled");
      this.pulledOnce = true;
      this.oweHeldApart();
      this.markLive();
      if (this.revocationAuthority()) this.handleRegistryChanged("acl-revoked");
      const owed = this.pullBeforeEnabled;
      this.pullBeforeEnabled = null;
      if (owed !== null) this.handleRegistryChanged(owed);
      void this.settleParked(scope);
      let queued = false;
      for (const note of answer.editedWhileClosed ?? []) {
        if (note.docId === this.suppressedDocId) {
          // Left to the note's opening, which reads the file, or to its open editor's bridge.
          if (this.openedDocId !== note.docId) this.leftToOpening.set(note.docId, note.relPath);
          continue;
        }
        // Sent connected, whatever its file and stored copy agree on: the page that went away may
        // have merged the file into the stored copy and gone before the server took it, with the
        // note still marked sent from before.
        this.divergedDocs.add(note.docId);
        this.localChanges.set(note.docId, note.relPath);
        queued = true;
      }
      if (queued) this.armLocalChangeDrain(LOCAL_DRAIN_MS);
      const rejoining = [...this.rejoinOwed];
      this.rejoinOwed.clear();
      for (const docId of rejoining) this.rejoinDoc(docId);
      const early = [...this.changesBeforeEnabled.values()];
      this.changesBeforeEnabled.clear();
      if (early.length > 0) this.handleLocalFilesChanged(early);
      this.liveStampOwed = true;
      this.storeLiveStampIfOwed();
      // Not awaited: the sweep answers its own failures, and the start does not wait on it.
      void this.parts.sweep?.([...new Set([this.suppressedDocId, this.openedDocId])].filter((id) => id !== null));
      this.pictures = this.parts.makePictures?.(this) ?? null;
      this.pictures?.reconcile();
      this.startVaultEngine();
      this.beginDownloadPhase();
      return { ok: true, seeded: answer.seeded, scope };
    } catch (error) {
      if (this.owns(scope)) {
        if (this.host.sessionFailed) this.host.sessionFailed(error);
        else void this.stop();
      }
      return { ok: false, reason: messageOf(error) };
    }
  }

  /** Halts, waits for the registry's configuration writes and closes the disk gate. Overlapping stops share one promise. */
  stop(): Promise<void> {
    this.stopDone ??= (async () => {
      this.halt();
      try {
        await this.registry.configWritesSettled();
      } catch {
        // a failed write was already logged by the registry
      }
      await this.parts.gate?.close();
    })();
    return this.stopDone;
  }

  /** Stops everything at once; the unsent local changes are kept for the quit flow. */
  halt(): void {
    if (this.started && !this.stopped) this.unsentAtStop = this.unsentLocalChanges();
    this.lifecycle.take("halt");
    for (const stop of this.stops.splice(0)) stop();
    this.liveSince = 0;
    this.presence = null;
    this.viewing = { path: null, localId: null };
    this.warnedUnmapped.clear();
    this.vaultStatus = "idle";
    if (this.vault) this.parts.reports?.dropReport(this, this.vault.path);
    this.log.clear();
    for (const timer of [
      this.channelWatchdog,
      this.turnHoldTimer,
      this.burstTimer,
      this.reauthTimer,
      this.presenceTimer,
      this.localChangeTimer,
      this.contentBackoffTimer,
      this.diskDeleteTimer,
      this.pullHoldTimer,
      this.deleteNoticeTimer,
      this.startupCandidateTimer,
      this.heldFilesTimer,
    ]) {
      if (timer !== null) this.clearTimer(timer);
    }
    this.channelWatchdog = this.turnHoldTimer = this.burstTimer = this.reauthTimer = null;
    this.presenceTimer = this.localChangeTimer = this.contentBackoffTimer = null;
    this.diskDeleteTimer = this.pullHoldTimer = this.deleteNoticeTimer = this.startupCandidateTimer = null;
    this.heldFilesTimer = null;
    this.renameWaitSince = this.reportWaitSince = this.indexWaitSince = null;
    this.drainStepAt = -Infinity;
    this.localChanges.clear();
    this.localInFlight.clear();
    this.localFailures.clear();
    this.failureReasons.clear();
    this.divergedDocs.clear();
    this.serverEmpty.clear();
    this.serverBehind.clear();
    this.emptyEverywhere.clear();
    this.permanentFailures.clear();
    this.contentBackoff.clearAll();
    this.heldUnsettled.clear();
    this.serverRevoked.clear();
    this.pendingDiskDeletes.clear();
    this.pendingDeleteByPath.clear();
    this.judgedAgain.clear();
    this.agreedAtRemoval.clear();
    this.heldStartupDeletes.clear();
    this.changesBeforeEnabled.clear();
    this.rejoinOwed.clear();
    this.heldApart = null;
    this.ownWriteChecks.clear();
    this.renameCandidates.clear();
    this.startupCandidates.clear();
    this.madeHere.clear();
    this.reportedNew.clear();
    this.pairedThisDrain.clear();
    this.drainAfterMoves = false;
    this.pullAfterDiskDeletes = false;
    this.pullBeforeEnabled = null;
    this.pullHeldSince = null;
    this.deletedForEveryone = { notes: 0, folders: 0 };
    this.drain?.stop();
    this.drain = this.localDrain = null;
    this.firstSyncTicket?.release();
    this.firstSyncTicket = null;
    this.waitingTurn = false;
    for (const ticket of this.runTickets) ticket.release();
    this.runTickets.clear();
    this.downloadPhase = false;
    this.pictures?.stop();
    this.pictures = null;
    this.vaultPresence.clear();
    const engine = this.engine;
    this.engine = null;
    this.engineVaultId = null;
    void engine?.stop().catch(() => undefined);
    this.endVoice();
    if (this.suppressedDocId) this.host.closeOpenNote?.(this.suppressedDocId);
    this.registry.reset();
    this.progress?.dispose();
    this.progress = null;
    if (this.scope) this.scopes.close(this.scope);
    this.scope = null;
    if (this.onScreen) this.host.publishRegistryMap?.();
  }

  protected engineHandlers(scope: VaultScope | null): EngineHandlers {
    const mine = () => this.owns(scope);
    return {
      onStatus: (status) => mine() && this.handleStatus(status),
      onSessionRejected: () => mine() && this.host.sessionRejected?.(),
      onTooMany: () => mine() && this.report({ tooMany: true }),
      onAclChanged: () => this.handleServerReauth(scope),
      onRegistryChanged: () => {
        if (!mine()) return;
        this.handleRegistryChanged("registry-frame");
        // A teammate's picture comes down without waiting for the registry's pull.
        if (this.enabled) this.pictures?.serverChanged?.();
      },
      onMemberJoined: (name) => mine() && this.host.onMemberJoined?.(name),
      onFileTypesChanged: () => {
        if (!mine()) return;
        if (this.parts.refreshFileTypes) void this.parts.refreshFileTypes().catch(() => false);
        else this.handleRegistryChanged("file-types");
      },
      onPresence: (presence) => mine() && this.handleVaultPresence(presence as unknown as MemberPresence),
      onVoice: (frame) => mine() && this.handleVoice(frame),
      onInboundProgress: (done, total) => mine() && this.handleInboundProgress(done, total),
      onInboundIdle: () => mine() && this.handleInboundIdle(),
      onServerEmpty: (docIds, truncated) => mine() && this.handleServerEmpty(docIds, truncated),
      onServerBehind: (docIds) => mine() && this.handleServerBehind(docIds),
      onServerRevoked: (docIds, truncated) => this.handleServerRevoked(docIds, truncated, scope),
      onServerDrop: (docId) => this.handleServerDrop(docId, scope),
      heldNoteIds: () => (mine() ? this.registry.mappedNotes().map((n) => n.docId) : []),
      onRetryGivenUp: (docIds) => mine() && this.handleRetryGivenUp(docIds),
    };
  }
}

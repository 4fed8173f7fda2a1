/**
 * What the channel sync session tells: its sync log, the connection state and channel report it
 * stores, the attention count, the failure lists of the sync panel and the notices it shows. Calls
 * the state below; the pull failures, a run's completion and the live local failures it reads are
 * answered by the connection, inbound and outbound modules above.
 */
import type { NoticeOptions, NoticeTone } from "../bridge/notices";
import type { ChannelReport } from "./channelSyncState";
import type { ProgressSnapshot } from "./progressSink";
import { SyncLog, type SyncLogLevel } from "./syncLog";
import { SessionState } from "./sessionState";
import type { ContentFailure, SyncFailures } from "./sessionTypes";

/** Attention without a note count: only registry or pull failures. */
const NO_COUNT = { notes: null } as unknown as { notes: number };
const STATUS_LOG: Record<string, [SyncLogLevel, string, string]> = {
  offline: ["warn", "offline", "Connection lost. Reconnecting"],
  "read-only": ["info", "read-only", "You have view-only access here. Your edits stay on this computer"],
  "no-access": ["error", "no-access", "The server refused access to this channel"],
  deleted: ["warn", "deleted", "The open note no longer exists on the server"],
  "too-large": ["error", "too-large", "The open note is too large for the server to accept"],
  paused: [
    "warn",
    "writes-paused",
    "Changes to the open note are paused, because many notes were emptied within a minute. They are kept on this computer and sent when the pause ends",
  ],
  error: ["warn", "error", "The server could not be reached. Retrying"],
};
/** The host part of a server address, the whole address without one, "the server" when unreadable. */
function serverHost(url: string | undefined): string {
  if (!url) return "the server";
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}

export abstract class SessionReporting extends SessionState {
  // Answered by the modules above.
  protected abstract pullFailureRaised(): boolean;
  protected abstract completeRun(): void;
  protected abstract liveLocalFailures(): Map<string, string>;

  /** The connection state as the screen's status. */
  vaultStatusAsSync(): "synced" | "connecting" | "no-access" | "error" | "offline" {
    const s = this.vaultStatus;
    return s === "synced" || s === "connecting" || s === "no-access" || s === "error" ? s : "offline";
  }
  channelStatus(): string {
    return this.vaultStatus;
  }
  syncLog(): SyncLog {
    return this.log;
  }
  onSyncLog(listener: () => void): () => void {
    return this.log.subscribe(() => {
      try {
        listener();
      } catch {
        this.line("[sync] sync-log listener threw");
      }
    });
  }
  /** Appends to the sync log. */
  note(level: SyncLogLevel, event: string, message: string, where: { docId?: string; path?: string } = {}): void {
    this.log.push({ level, event, message, ...where });
  }

  /** Writes the published status of the screen to the log. */
  logStatus(status: string): void {
    if (!this.scope) return;
    if (status === "synced") {
      this.note("info", "connect", `Connected to ${serverHost(this.account?.serverUrl)}`);
      return;
    }
    const row = STATUS_LOG[status];
    if (row) this.note(row[0], row[1], row[2]);
  }

  /** Writes a run's phase changes to the log. */
  logRunPhase(progress: ProgressSnapshot): void {
    const phase = progress.phase;
    const before = this.lastPhase;
    this.lastPhase = phase;
    if (phase === before || phase === "idle") return;
    if (phase === "registering" || phase === "uploading" || phase === "downloading") {
      if (before !== "registering" && before !== "uploading" && before !== "downloading")
        this.note("info", "run-start", "Checking every note against the server");
      return;
    }
    if (phase === "done") {
      const n = Math.max(0, progress.done - progress.failed);
      this.note("info", "run-done", `Sync finished: ${n} notes confirmed`);
      return;
    }
    this.note(
      "error",
      "run-failed",
      progress.failed > 0
        ? `Sync finished with ${progress.failed} notes not synced`
        : "Sync could not finish: the app never reached the server",
    );
  }

  /** Stores the channel's report when a field differs. */
  report(fields: Partial<ChannelReport>): void {
    if (!this.vault || this.stopped) return;
    this.reportFields = { ...this.reportFields, ...fields };
    if (fields.channel === "synced" && !("tooMany" in fields)) this.reportFields.tooMany = false;
    this.parts.reports?.setReport(this, this.vault.path, fields);
  }
  /** The report as last stored by this session. */
  currentReport(): Partial<ChannelReport> {
    return { ...this.reportFields };
  }

  /** Tells the host that the failure lists may have changed. */
  failuresChanged(): void {
    this.host.onFailuresChanged?.();
  }

  /** The registry let failures go (a held move was sent): the attention, and an ended run's outcome, are decided again. */
  failuresLetGo(): void {
    if (!this.owns()) return this.failuresChanged();
    const phase = this.progress?.snapshot().phase;
    if (phase === "done" || (phase === "error" && !this.channelStalled)) this.completeRun();
    else this.reportAttention();
  }

  /** Reports how many distinct notes need attention. */
  reportAttention(): void {
    this.failuresChanged();
    const docs = new Set<string>();
    for (const docId of this.liveLocalFailures().keys()) docs.add(docId);
    for (const f of this.drain?.failedDocs() ?? []) docs.add(f.docId);
    for (const docId of this.permanentFailures.keys()) docs.add(docId);
    if (docs.size > 0) this.report({ attention: { notes: docs.size } });
    else if (this.registry.failures().length > 0 || this.pullFailureRaised()) this.report({ attention: NO_COUNT });
    else this.report({ attention: null });
  }

  /** What the session knows of one note. */
  describeDoc(docId: string): {
    pushed: boolean;
    queued: boolean;
    diverged: boolean;
    permanentFailure: string | null;
    emptyEverywhere: boolean;
  } {
    if (!this.owns())
      return { pushed: false, queued: false, diverged: false, permanentFailure: null, emptyEverywhere: false };
    return {
      pushed: this.registry.isPushed(docId),
      queued: this.localChanges.has(docId),
      diverged: this.divergedDocs.has(docId),
      permanentFailure: this.permanentFailures.get(docId)?.reason ?? null,
      emptyEverywhere: this.emptyEverywhere.has(docId),
    };
  }

  /** The failures the sync panel lists. */
  syncFailures(): SyncFailures {
    const registry: SyncFailures["registry"] = [...this.registry.failures()];
    if (this.pullFailureRaised())
      registry.push({
        kind: "pull",
        path: "",
        docId: null,
        reason: this.pullFailures!.reason,
        code: "registry_pull_failed",
      });
    // Only notes the channel still has are listed, each at its path now.
    const content: ContentFailure[] = [];
    const listed = new Set<string>();
    const add = (f: ContentFailure) => {
      const relPath = this.registry.pathForDocId(f.docId);
      if (relPath === undefined || listed.has(f.docId)) return;
      listed.add(f.docId);
      content.push({ ...f, relPath });
    };
    for (const f of this.permanentFailures.values()) add(f);
    for (const f of this.drain?.failedDocs() ?? []) if (!this.localChanges.has(f.docId)) add(f);
    // Failures of runs that have ended wait for the next push with the reason last recorded.
    for (const [docId, relPath] of this.liveLocalFailures())
      if (!this.localChanges.has(docId)) add({ docId, relPath, reason: this.failureReasons.get(docId) ?? "error" });
    return { registry, content };
  }

  /** Shows a notice; a background channel's begin with its label. */
  tell(text: string, tone: NoticeTone, options: NoticeOptions = {}): number {
    return this.tellNotice(this.onScreen ? text : `${this.label()}: ${text}`, tone, options);
  }

  protected label(): string {
    const v = this.vault;
    if (!v || !v.name) return "A channel";
    return v.orgName ? `${v.name} (${v.orgName})` : v.name;
  }
}

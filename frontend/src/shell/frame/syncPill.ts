/**
 * What the sync pill says: its label, tone and the percentage of a run, from the screen's sync
 * state; the first rule that matches wins.
 */
import { isBusyPhase } from "../../bridge/vaultScopes";
export interface SyncPillInputs {
  status: string;
  enabled: boolean;
  pending: boolean;
  lastSyncedAt: number | null;
  progress: { phase: string; done?: number; total?: number; failed?: number } | null;
  noteOpen: boolean;
  diskFailures: number;
  accountState: "offline" | "signed-out" | null;
  /** The page-wide read-only flag of the open note. */
  readOnly?: boolean;
  /** The synced folder's sync is being started (a download, an opening): not on this computer only. */
  starting?: boolean;
}

/** What of the store's state the pill reads. */
export interface PillFacts {
  syncStatus: string;
  syncEnabled: boolean;
  syncStarting?: boolean;
  syncPending: boolean;
  lastSyncedAt: number | null;
  syncProgress: { phase: string; done?: number; total?: number; failed?: number } | null;
  openNote: unknown;
  noteReadOnly: boolean;
  openFolderIsSynced: boolean | null;
  authStatus: string;
}

/** The pill's inputs from the store's state; `diskFailures` is the bridge's count of notes whose saves keep failing. */
export function pillInputsOf(s: PillFacts, diskFailures = 0): SyncPillInputs {
  return {
    status: s.syncStatus,
    enabled: s.syncEnabled,
    starting: s.syncStarting === true && s.openFolderIsSynced === true,
    pending: s.syncPending,
    lastSyncedAt: s.lastSyncedAt,
    progress: s.syncProgress,
    noteOpen: s.openNote !== null,
    readOnly: s.noteReadOnly,
    diskFailures,
    accountState:
      s.openFolderIsSynced && (s.authStatus === "offline" || s.authStatus === "signed-out") ? s.authStatus : null,
  };
}

/** "just now", "<m>m ago", "<h>h ago", "<d>d ago". */
export function ageText(ms: number): string {
  const s = Math.max(0, ms) / 1000;
  if (s < 45) return "just now";
  if (s < 3600) return `${Math.max(1, Math.floor(s / 60))}m ago`;
  if (s < 86400) return `${Math.floor(s / 3600)}h ago`;
  return `${Math.floor(s / 86400)}d ago`;
}

/** The status as shown: read-only for a note the user may only read, unless a stronger status holds. */
const shownStatus = (i: SyncPillInputs) =>
  i.noteOpen && i.readOnly && !["no-access", "too-large", "deleted"].includes(i.status) ? "read-only" : i.status;

export function syncPillLabel(i: SyncPillInputs, now: number): string {
  const status = shownStatus(i);
  const run = i.progress;
  if (i.diskFailures === 1) return "Not saving to disk";
  if (i.diskFailures > 1) return `${i.diskFailures} notes not saving`;
  if (i.noteOpen && status === "no-access") return "No access";
  if (i.noteOpen && status === "read-only") return "Read-only";
  if (status === "too-large") return "Too large to sync";
  if (status === "paused") return "Sync paused";
  if (status === "deleted") return "Deleted";
  if (run !== null && isBusyPhase(run.phase)) {
    const total = run.total ?? 0;
    return total === 0 ? "Syncing…" : `Syncing ${Math.min(run.done ?? 0, total)}/${total}`;
  }
  if (run?.phase === "error") {
    if ((run.failed ?? 0) > 0) return `${run.failed} not synced`;
    return status === "connecting" || status === "error" ? "Retrying…" : "Sync incomplete";
  }
  if (!i.noteOpen) return run?.phase === "done" ? "Synced" : "Syncing…";
  if (status === "synced") {
    if (i.pending) return "Syncing…";
    return i.lastSyncedAt === null ? "Synced" : `Synced · ${ageText(now - i.lastSyncedAt)}`;
  }
  if (status === "connecting") return "Syncing…";
  if (status === "error") return "Retrying…";
  if (syncStarting(i)) return "Syncing…";
  if (!i.enabled && i.accountState === "signed-out") return "Signed out";
  if (!i.enabled && i.accountState !== "offline") return "On this computer only";
  return "Offline";
}

/** Sync of a synced channel is being started, with no account trouble to tell instead. */
function syncStarting(i: SyncPillInputs): boolean {
  return !i.enabled && i.starting === true && i.accountState === null;
}

export function syncPillTone(i: SyncPillInputs): string {
  const status = shownStatus(i);
  if (i.diskFailures > 0) return "error";
  if (i.noteOpen && (status === "no-access" || status === "read-only")) return status;
  if (["too-large", "deleted", "paused"].includes(status)) return "error";
  if (i.progress !== null && isBusyPhase(i.progress.phase)) return "connecting";
  if (i.progress?.phase === "error") return "error";
  if (!i.noteOpen) return i.progress?.phase === "done" ? "synced" : "connecting";
  if (syncStarting(i) && !["synced", "error"].includes(status)) return "connecting";
  return status;
}

/** A run's percentage: floor of done/total × 100, within 0 to 100. */
export const runPercent = (done = 0, total = 0) =>
  total <= 0 ? 0 : Math.min(100, Math.max(0, Math.floor((done / total) * 100)));

/** The pill's button: "See why" (to the channel's health page) or "Sync now", else none. */
export type SyncPillAction = { kind: "see-why"; title: string } | { kind: "sync-now"; title: string } | null;

export function syncPillAction(i: SyncPillInputs): SyncPillAction {
  if (i.diskFailures > 0)
    return {
      kind: "see-why",
      title:
        i.diskFailures === 1
          ? "A note is not saving to disk. Open Sync status to rebuild the index"
          : `${i.diskFailures} notes are not saving to disk. Open Sync status to rebuild the index`,
    };
  if (i.progress?.phase === "error") {
    const failed = Number(i.progress.failed ?? 0);
    return {
      kind: "see-why",
      title:
        failed > 0
          ? `${failed} notes didn't sync. Open Sync status to see why`
          : "Sync didn't finish. Open Sync status to see why",
    };
  }
  // Sync is on and failing with nothing to explain yet: a retry is the one step to offer.
  if (i.enabled && shownStatus(i) === "error") return { kind: "sync-now", title: "Click to sync now" };
  return null;
}

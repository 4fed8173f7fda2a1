/**
 * The Sync page's verdict on the open channel: its counts of notes by sync state, the verdict
 * (first match of its rules), its pill and tone, and the headline and detail each verdict reads.
 */
import { isBusyPhase } from "../../bridge/vaultScopes";

export type Verdict =
  "offline" | "local" | "signed-out" | "no-access" | "syncing" | "connecting" | "attention" | "healthy";

export interface SyncCounts {
  total: number;
  synced: number;
  pending: number;
  failed: number;
  unreported: number;
  unsynced: number;
}

/**
 * Counts the channel's notes: every path mapped to a document, by its document's state (none yet:
 * unreported), plus the local notes not mapped yet, which count as unsynced.
 */
export function syncCounts(
  docIdByPath: ReadonlyMap<string, string>,
  states: ReadonlyMap<string, unknown>,
  localPaths: readonly string[],
): SyncCounts {
  let synced = 0;
  let pending = 0;
  let failed = 0;
  let unreported = 0;
  for (const id of docIdByPath.values()) {
    const state = states.get(id);
    if (state === "synced") synced++;
    else if (state === "queued" || state === "syncing") pending++;
    else if (state === "error") failed++;
    else if (state === undefined || state === null) unreported++;
  }
  const total = docIdByPath.size + localPaths.filter((p) => !docIdByPath.has(p)).length;
  return { total, synced, pending, failed, unreported, unsynced: Math.max(0, total - synced - pending - failed) };
}

export interface VerdictInputs {
  authStatus: string;
  signedIn: boolean;
  folderSyncs: boolean;
  syncOn: boolean;
  syncStatus: string;
  phase: string | null;
  counts: SyncCounts;
}

/** The verdict: the first rule that matches. */
export function syncVerdict(v: VerdictInputs): Verdict {
  if (v.authStatus === "offline" && v.folderSyncs) return "offline";
  if (!v.syncOn) return "local";
  if (v.folderSyncs && v.authStatus !== "unknown" && v.authStatus !== "offline" && !v.signedIn) return "signed-out";
  if (v.syncStatus === "no-access") return "no-access";
  if (v.phase !== null && isBusyPhase(v.phase)) return "syncing";
  if (v.syncStatus === "offline" || v.syncStatus === "connecting") return v.syncStatus;
  const c = v.counts;
  if (c.failed > 0 || v.phase === "error" || c.total - c.synced - c.unreported > 0) return "attention";
  return "healthy";
}

/** The pill of each verdict (none for a healthy one) and its tone. */
export const VERDICT_PILLS: Record<Verdict, { pill: string | null; tone: "good" | "busy" | "warn" | "bad" | "muted" }> =
  {
    local: { pill: "On this computer only", tone: "muted" },
    "signed-out": { pill: "Signed out", tone: "bad" },
    "no-access": { pill: "No access", tone: "bad" },
    offline: { pill: "Offline", tone: "warn" },
    connecting: { pill: "Connecting", tone: "busy" },
    syncing: { pill: "Syncing", tone: "busy" },
    attention: { pill: "Needs attention", tone: "warn" },
    healthy: { pill: null, tone: "good" },
  };

const grouped = (n: number) => n.toLocaleString("en-US");
const plural = (n: number, word: string) => `${grouped(n)} ${n === 1 ? word : `${word}s`}`;

/** An age: "just now" under 45 s, then minutes, hours, days (under 30), months (under 12), years. */
export function ageText(at: number | null, now: number): string {
  if (at === null || !Number.isFinite(at)) return "Unknown";
  const seconds = Math.max(0, (now - at) / 1000);
  if (seconds < 45) return "just now";
  const minutes = Math.max(1, Math.round(seconds / 60));
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${plural(hours, "hour")} ago`;
  const days = Math.round(hours / 24);
  if (days < 30) return `${plural(days, "day")} ago`;
  const months = Math.round(days / 30);
  if (months < 12) return `${plural(months, "month")} ago`;
  return `${plural(Math.max(1, Math.round(days / 365)), "year")} ago`;
}

export interface HeadlineInputs {
  verdict: Verdict;
  counts: SyncCounts;
  /** The server's host name, when known. */
  host: string | null;
  lastSyncedAt: number | null;
  now: number;
  progress: { done?: number; total?: number } | null;
  /** True when another channel on this computer needs attention. */
  othersNeedAttention?: boolean;
}

/**
 * The verdict's headline and detail; the host is shown as its own tag, so it is left out of the
 * detail. While another channel here needs attention, a healthy channel's headline says that this
 * one is synced, so the page does not read as if all were well, and its own headline leads the detail.
 */
export function syncHeadline(h: HeadlineInputs): { headline: string; detail: string } {
  const words = ownHeadline(h);
  if (h.verdict !== "healthy" || h.othersNeedAttention !== true) return words;
  return { headline: "This channel is synced", detail: `${words.headline} ${words.detail}` };
}

function ownHeadline(h: HeadlineInputs): { headline: string; detail: string } {
  const c = h.counts;
  const notes = plural(c.total, "note");
  const last =
    h.lastSyncedAt === null ? "Nothing confirmed yet this session" : `Last confirmed ${ageText(h.lastSyncedAt, h.now)}`;
  switch (h.verdict) {
    case "local":
      return {
        headline: "Sync is off for this folder",
        detail: `${notes} live here on this computer only. Turn on sync to reach your other computers and your team.`,
      };
    case "signed-out":
      return {
        headline: "Signed out. Nothing is syncing",
        detail: `This channel syncs with ${h.host ?? "its server"}. Sign in to resume. Your edits are safe on disk in the meantime.`,
      };
    case "no-access":
      return {
        headline: "You no longer have access to this channel",
        detail:
          "The server refused this computer's access, so nothing is moving in either direction. Ask the channel's owner to share it with you again.",
      };
    case "offline":
      return {
        headline: `Offline: ${grouped(c.synced)} of ${notes} are on the server`,
        detail: `${last}. Syncing resumes on its own when the connection comes back.`,
      };
    case "connecting":
      return { headline: "Connecting…", detail: `${last}.` };
    case "syncing": {
      const done = h.progress?.done;
      const total = h.progress?.total;
      const headline =
        typeof done === "number" && typeof total === "number"
          ? `Syncing: ${grouped(done)} of ${grouped(total)}`
          : `Syncing: ${grouped(c.total - c.synced)} of ${grouped(c.total)}`;
      return { headline, detail: `${grouped(c.synced)} of ${notes} are confirmed so far.` };
    }
    case "attention": {
      const away = c.total - c.synced - c.unreported;
      // Every note on the server, yet the sync failed at something of its own: that is what needs the person.
      const things = Math.max(1, c.failed);
      const headline =
        away - c.failed <= 0
          ? `${plural(things, "thing")} ${things === 1 ? "needs" : "need"} you`
          : c.failed > 0
            ? `${plural(away, "note")} not on the server, ${grouped(c.failed)} need you`
            : `${plural(away, "note")} ${away === 1 ? "is" : "are"} not on the server`;
      return { headline, detail: `${last}.` };
    }
    case "healthy": {
      if (c.total === 0) {
        const age =
          h.lastSyncedAt === null ? "Nothing synced yet this session" : `Last synced ${ageText(h.lastSyncedAt, h.now)}`;
        return { headline: "This channel is empty", detail: `${age}.` };
      }
      return {
        headline: h.lastSyncedAt === null ? "In sync." : `In sync. Last synced ${ageText(h.lastSyncedAt, h.now)}.`,
        detail: c.total === 1 ? `The ${notes} is on the server.` : `All ${notes} are on the server.`,
      };
    }
  }
}

/**
 * The sync states of the channels on this computer as the rail and the channel column show them:
 * the reports model's snapshot (every session's report and the fleet's state per folder) kept in
 * the store, and the dot a channel tile or a workspace tile draws from it.
 */
import {
  channelRows,
  channelState,
  overallTone,
  stateLabel,
  stateTone,
  type ChannelReport,
  type DisplayState,
  type FleetEntry,
  type OnScreen,
} from "../sync/channelSyncState";
import type { ReportsSnapshot } from "../sync/channelSyncReports";
import type { SyncProgress } from "./syncParts";

/** The store's copy of the reports model, keyed by channel folder path. */
export interface ChannelSyncDotsSlice {
  channelReports: Record<string, ChannelReport>;
  fleetStates: Record<string, FleetEntry>;
}

export const initialChannelSyncDots = (): ChannelSyncDotsSlice => ({ channelReports: {}, fleetStates: {} });

export interface ChannelSyncDotActions {
  /** Takes the reports model's latest snapshot into the store. */
  setChannelSyncReports(snapshot: ReportsSnapshot): void;
}

export function channelSyncDotActions(set: (patch: Partial<ChannelSyncDotsSlice>) => void): ChannelSyncDotActions {
  return {
    setChannelSyncReports: (snapshot) =>
      set({ channelReports: Object.fromEntries(snapshot.reports), fleetStates: { ...snapshot.fleet } }),
  };
}

/** A dot's tone with the channel's words: the label, and the detail for a problem. */
export interface SyncDot {
  tone: "busy" | "problem";
  label: string;
  detail: string | null;
}

/** The dot of a display state: none when the channel is in step or quiet. */
export function dotOf(state: DisplayState): SyncDot | null {
  const tone = stateTone(state);
  if (tone !== "busy" && tone !== "problem") return null;
  const words = stateLabel(state);
  return { tone, label: words.label, detail: tone === "problem" ? (words.detail ?? null) : null };
}

/** What of the store's state a channel's sync state is made from. */
export interface SyncFacts extends ChannelSyncDotsSlice {
  authStatus: string;
  syncEnabled: boolean;
  syncStarting: boolean;
  syncStatus: string;
  syncProgress: SyncProgress | null;
  vault: { path: string } | null;
}

const progressOf = (p: SyncProgress | null): OnScreen["progress"] =>
  p === null ? null : { phase: p.phase as "idle", done: p.done ?? 0, total: p.total ?? 0, failed: p.failed ?? 0 };

/** The on-screen record of the channel on screen, as the sync states read it. */
const screenOf = (s: SyncFacts): OnScreen => ({
  signedIn: s.authStatus === "signed-in",
  offline: s.authStatus === "offline",
  enabled: s.syncEnabled,
  starting: s.syncStarting,
  status: s.syncStatus,
  progress: progressOf(s.syncProgress),
  heldBy: null,
});

/** The display state of the channel whose folder is `folder` (null: not on this computer). */
export function folderSyncState(s: SyncFacts, folder: string | null): DisplayState {
  // Before the sign-in state is known, no channel's state is.
  if (s.authStatus === "unknown" && folder !== null) return { kind: "checking" };
  const onScreen = folder !== null && folder === s.vault?.path;
  return channelState({
    folder,
    owner: null,
    online: s.authStatus !== "offline",
    screen: onScreen ? screenOf(s) : null,
    report: folder === null ? null : (s.channelReports[folder] ?? null),
    fleet: folder === null || onScreen ? null : (s.fleetStates[folder] ?? null),
  });
}

type SyncRow = ReturnType<typeof channelRows>[number];

/**
 * One row per channel with a folder here (channel id → folder in `folders`), with its name and
 * workspace from `channels`, the account that owns its folder (`owners`, by folder; the active
 * account for the one on screen) and its display state from the store's reports.
 */
export function syncRows(
  s: SyncFacts,
  input: Pick<Parameters<typeof channelRows>[0], "folders" | "channels" | "owners" | "activeUser" | "lastSyncedAt">,
): SyncRow[] {
  const rows = channelRows({
    ...input,
    onScreenFolder: s.vault?.path ?? null,
    screen: screenOf(s),
    reports: s.channelReports,
    fleet: s.fleetStates,
    online: s.authStatus !== "offline",
  });
  return s.authStatus === "unknown" ? rows.map((r) => ({ ...r, state: { kind: "checking" } })) : rows;
}

/** A workspace tile's dot: the worst tone over its channels' states, named by the first with that tone. */
export function workspaceDot(
  channels: { name: string; state: DisplayState }[],
): (SyncDot & { channel: string }) | null {
  const tone = overallTone(channels.map((c) => c.state));
  if (tone === null) return null;
  const worst = channels.find((c) => stateTone(c.state) === tone);
  const dot = worst ? dotOf(worst.state) : null;
  return worst && dot ? { ...dot, channel: worst.name } : null;
}

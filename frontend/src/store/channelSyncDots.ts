/**
 * The sync states of the channels on this computer as the rail and the channel column show them:
 * the reports model's snapshot (every session's report and the fleet's state per folder) kept in
 * the store, and the dot a channel tile or a workspace tile draws from it.
 */
import {
  channelState,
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

/** The display state of the channel whose folder is `folder` (null: not on this computer). */
export function folderSyncState(s: SyncFacts, folder: string | null): DisplayState {
  // Before the sign-in state is known, no channel's state is.
  if (s.authStatus === "unknown" && folder !== null) return { kind: "checking" };
  const onScreen = folder !== null && folder === s.vault?.path;
  const screen: OnScreen | null = onScreen
    ? {
        signedIn: s.authStatus === "signed-in",
        offline: s.authStatus === "offline",
        enabled: s.syncEnabled,
        starting: s.syncStarting,
        status: s.syncStatus,
        progress: progressOf(s.syncProgress),
        heldBy: null,
      }
    : null;
  return channelState({
    folder,
    owner: null,
    online: s.authStatus !== "offline",
    screen,
    report: folder === null ? null : (s.channelReports[folder] ?? null),
    fleet: folder === null || onScreen ? null : (s.fleetStates[folder] ?? null),
  });
}

/** A workspace tile's dot: the worst tone over its channels, named by the first with that tone. */
export function workspaceDot(
  channels: { name: string; dot: SyncDot | null }[],
): (SyncDot & { channel: string }) | null {
  const first = (tone: SyncDot["tone"]) => channels.find((c) => c.dot?.tone === tone);
  const worst = first("problem") ?? first("busy");
  return worst?.dot ? { ...worst.dot, channel: worst.name } : null;
}

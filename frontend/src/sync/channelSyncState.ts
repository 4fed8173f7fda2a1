/**
 * What the channel list and the status pill show for a channel: the display state made from its
 * sync report, fleet entry and the screen, its label, its tone, and the rows of the channel list.
 */
import { isBusyPhase } from "../bridge/vaultScopes";
import type { ProgressSnapshot } from "./progressSink";
import type { VaultSyncStatus } from "./vaultSyncClient";

export interface ChannelReport {
  channel: VaultSyncStatus;
  progress: ProgressSnapshot | null;
  tooMany: boolean;
  waiting?: boolean;
  attention: { notes: number } | null;
  /** A move made here waits to be sent again: the channel is not in step with the server yet. */
  movesWaiting?: boolean;
}

export type FleetEntry =
  | { kind: "starting" | "syncing" | "waiting" | "paused" | "gone" }
  | { kind: "second-folder"; syncingFolder: string }
  | { kind: "not-synced"; reason: string };

export type Account = { key: string; email: string } | null;

export type DisplayState =
  | { kind: "synced" }
  | { kind: "syncing"; done: number | null; total: number | null }
  | { kind: "waiting" }
  | { kind: "paused"; account: Account }
  | { kind: "too-many" }
  | { kind: "held"; account: Account }
  | { kind: "second-folder"; syncingFolder: string }
  | { kind: "not-syncing"; retrying: boolean; noAccess?: boolean }
  | { kind: "attention"; notes: number | null }
  | { kind: "offline" }
  | { kind: "checking" }
  | { kind: "not-here" };

export interface OnScreen {
  signedIn: boolean;
  offline: boolean;
  enabled: boolean;
  starting: boolean;
  /** The status of the open note's engine. */
  status: string;
  progress: ProgressSnapshot | null;
  heldBy: Account;
}

export interface StateRow {
  folder: string | null;
  owner: Account;
  online: boolean;
  screen?: OnScreen | null;
  report?: ChannelReport | null;
  fleet?: FleetEntry | null;
}

/** The progress when it is a run still going, else null. */
const running = (p: ProgressSnapshot | null | undefined): ProgressSnapshot | null =>
  p && isBusyPhase(p.phase) ? p : null;
const syncing = (p: ProgressSnapshot): DisplayState => ({
  kind: "syncing",
  done: Math.min(p.done, p.total),
  total: p.total,
});
const unknownCounts: DisplayState = { kind: "syncing", done: null, total: null };
const FOR_GOOD = new Set(["not stamped for its channel", "no account recorded", "its accounts disagree"]);

function fromReport(r: ChannelReport): DisplayState {
  if (r.tooMany) return { kind: "too-many" };
  const run = running(r.progress);
  if (run) return syncing(run);
  if (r.waiting === true) return { kind: "waiting" };
  if (r.attention) return { kind: "attention", notes: r.attention.notes };
  if (r.progress?.phase === "error") return { kind: "attention", notes: r.progress.failed || null };
  if (r.channel === "synced" && r.movesWaiting === true) return unknownCounts;
  switch (r.channel) {
    case "synced":
      return { kind: "synced" };
    case "no-access":
      return { kind: "not-syncing", retrying: false, noAccess: true };
    case "error":
      return { kind: "not-syncing", retrying: true };
    default:
      return unknownCounts;
  }
}

function beforeOffline(row: StateRow): DisplayState {
  if (row.folder === null) return { kind: "not-here" };
  const { screen, report, fleet } = row;
  if (screen) {
    if (screen.heldBy) return { kind: "held", account: screen.heldBy };
    if (!screen.signedIn) return screen.offline ? { kind: "offline" } : { kind: "paused", account: row.owner };
    if (report?.tooMany) return { kind: "too-many" };
    const run = running(screen.progress) ?? running(report?.progress);
    if (run) return syncing(run);
    if (report?.attention) return { kind: "attention", notes: report.attention.notes };
    if (!screen.enabled) return report || screen.starting ? unknownCounts : { kind: "not-syncing", retrying: false };
    if (report) return fromReport(report);
    if (screen.status === "synced" || screen.status === "read-only") return { kind: "synced" };
    if (screen.status === "connecting") return unknownCounts;
    return { kind: "not-syncing", retrying: true };
  }
  if (!fleet) return report ? fromReport(report) : { kind: "checking" };
  switch (fleet.kind) {
    case "starting": {
      const run = running(report?.progress);
      return run ? syncing(run) : unknownCounts;
    }
    case "syncing":
      return report ? fromReport(report) : unknownCounts;
    case "waiting":
      return { kind: "waiting" };
    case "paused":
      return { kind: "paused", account: row.owner };
    case "second-folder":
      return { kind: "second-folder", syncingFolder: fleet.syncingFolder };
    case "gone":
      return { kind: "not-here" };
    case "not-synced":
      return { kind: "not-syncing", retrying: !FOR_GOOD.has(fleet.reason) };
  }
}

/** The display state of one channel row. */
export function channelState(row: StateRow): DisplayState {
  const state = beforeOffline(row);
  if (row.online) return state;
  const k = state.kind;
  if (k === "syncing" || k === "waiting" || k === "too-many" || (k === "not-syncing" && state.retrying)) {
    return { kind: "offline" };
  }
  return state;
}

export interface StateLabel {
  label: string;
  detail?: string;
  action?: { kind: "sign-in" | "switch" | "health"; text: string };
}

export function stateLabel(state: DisplayState): StateLabel {
  switch (state.kind) {
    case "synced":
      return { label: "Synced" };
    case "syncing":
      return {
        label: state.done !== null && state.total !== null ? `Syncing ${state.done}/${state.total}` : "Syncing…",
      };
    case "waiting":
      return {
        label: "Waiting its turn",
        detail: "Other channels are syncing first. This one starts when one finishes.",
      };
    case "paused": {
      const email = state.account?.email;
      return {
        label: "Paused",
        detail: email ? `Its account, ${email}, is signed out here.` : "Its account is signed out here.",
        ...(state.account?.key && email ? { action: { kind: "sign-in" as const, text: `Sign in as ${email}` } } : {}),
      };
    }
    case "too-many":
      return {
        label: "Too many connections",
        detail: "The server has as many of your channels connected as it takes at once. It tries again shortly.",
      };
    case "held": {
      const email = state.account?.email;
      return {
        label: "Not synced as you",
        detail: email
          ? `This folder is on this computer as ${email}.`
          : "This folder is on this computer as another account.",
        ...(state.account?.key && email ? { action: { kind: "switch" as const, text: `Switch to ${email}` } } : {}),
      };
    }
    case "second-folder":
      return { label: "Not synced", detail: `A second copy. This channel syncs from ${state.syncingFolder}.` };
    case "not-syncing":
      return {
        label: "Not syncing",
        detail: state.noAccess
          ? "The server refused access. Checking whether it is still shared with you."
          : state.retrying
            ? "Something went wrong. It tries again shortly."
            : "Open it to finish setting it up.",
      };
    case "attention":
      return {
        label: "Needs attention",
        detail:
          state.notes === null
            ? "Something did not sync."
            : `${state.notes} ${state.notes === 1 ? "note is" : "notes are"} not synced.`,
        action: { kind: "health", text: "See which files and why" },
      };
    case "offline":
      return { label: "Offline", detail: "This computer has no network. It syncs when it is back." };
    case "checking":
      return { label: "Checking…" };
    case "not-here":
      return { label: "Not synced here", detail: "It has no folder on this computer." };
  }
}

export type Tone = "ok" | "busy" | "idle" | "problem";

export function stateTone(state: DisplayState): Tone {
  switch (state.kind) {
    case "synced":
      return "ok";
    case "syncing":
    case "waiting":
      return "busy";
    case "not-here":
    case "checking":
    case "offline":
      return "idle";
    default:
      return "problem";
  }
}

/** The worst tone over channels' states: a problem over a busy one; none when all are quiet. */
export function overallTone(states: DisplayState[]): "problem" | "busy" | null {
  const tones = states.map(stateTone);
  return tones.includes("problem") ? "problem" : tones.includes("busy") ? "busy" : null;
}

export function countStates(states: DisplayState[]): { total: number; busy: number; problems: number } {
  const tones = states.map(stateTone);
  return {
    total: states.length,
    busy: tones.filter((t) => t === "busy").length,
    problems: tones.filter((t) => t === "problem").length,
  };
}

/** The summary of the other channels for the status pill, or null. */
export function othersSummary(
  counts: { busy: number; problems: number },
  { vaultOpen }: { vaultOpen: boolean },
): string | null {
  const other = vaultOpen ? "other " : "";
  if (counts.problems > 0) {
    const n = counts.problems;
    return `${n} ${other}${n === 1 ? "channel needs" : "channels need"} attention`;
  }
  if (counts.busy > 0) {
    const n = counts.busy;
    return `${n} ${other}${n === 1 ? "channel" : "channels"} syncing`;
  }
  return null;
}

interface ChannelRowsInput {
  /** Synced folders: vaultId → folder path. */
  folders: Record<string, string>;
  channels: Record<string, { name?: string | null; orgId?: string | null; orgName?: string | null }>;
  /** The recorded owner of each folder. */
  owners: Record<string, Account>;
  activeUser: Account;
  onScreenFolder: string | null;
  screen: OnScreen | null;
  reports: Record<string, ChannelReport>;
  fleet: Record<string, FleetEntry>;
  online: boolean;
  lastSyncedAt?: Record<string, number | null>;
  /** Second copies: folder → the folder the channel syncs from. */
  copies?: Record<string, string>;
}

interface ChannelRow {
  vaultId: string;
  name: string;
  orgId: string | null;
  orgName: string | null;
  ownerEmail: string | null;
  ownerKey: string | null;
  folder: string;
  state: DisplayState;
  lastSyncedAt: number | null;
  onScreen: boolean;
  copyOf: string | null;
}

/** The channel list's rows, sorted by organisation name (none last) then channel name. */
export function channelRows(input: ChannelRowsInput): ChannelRow[] {
  const rows = Object.entries(input.folders).map(([vaultId, folder]): ChannelRow => {
    const meta = input.channels[vaultId] ?? {};
    const onScreen = folder === input.onScreenFolder;
    const owner = input.owners[folder] ?? (onScreen ? input.activeUser : null);
    const copyOf = input.copies?.[folder] ?? null;
    const report = input.reports[copyOf ?? folder] ?? null;
    let screen = onScreen ? input.screen : null;
    if (screen && owner && input.activeUser && owner.key !== input.activeUser.key && !screen.heldBy) {
      screen = { ...screen, heldBy: owner };
    }
    const fleet = input.fleet[folder] ?? (copyOf !== null ? { kind: "syncing" as const } : null);
    return {
      vaultId,
      name: meta.name || folder.split(/[\\/]/).filter(Boolean).pop() || folder,
      orgId: meta.orgId ?? null,
      orgName: meta.orgName ?? null,
      ownerEmail: owner?.email ?? null,
      ownerKey: owner?.key ?? null,
      folder,
      state: channelState({ folder, owner, online: input.online, screen, report, fleet }),
      lastSyncedAt: input.lastSyncedAt?.[vaultId] ?? null,
      onScreen,
      copyOf,
    };
  });
  const org = (r: ChannelRow) => r.orgName?.toLowerCase() ?? null;
  return rows.sort((a, b) => {
    const x = org(a);
    const y = org(b);
    if (x !== y) return x === null ? 1 : y === null ? -1 : x.localeCompare(y);
    return a.name.toLowerCase().localeCompare(b.name.toLowerCase());
  });
}

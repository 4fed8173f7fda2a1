/**
 * The rows of "Your channels" on the start screen: remote rows for the channels the server lists,
 * local rows for recent folders whose identity record names a server workspace; what opening a row
 * does, its badge and its second line. Plain functions, so the picker's choices are tested without
 * React.
 */
import type { AuthStatus, ListedVault } from "../../store/appStateTypes";
import {
  channelBadge,
  channelPlace,
  openDecision as channelOpenDecision,
  openNote,
  recentChannels,
  type OpenDecision,
  type SignIn,
} from "../../sync/channelPlaces";

type Place = "not-here" | "open" | "here";

export interface RemoteRow {
  kind: "remote";
  key: string;
  name: string;
  vaultId: string;
  orgId: string;
  orgName: string;
  icon: string | null;
  place: Place;
  path: string | null;
  note: string;
}

export interface LocalRow {
  kind: "local";
  key: string;
  name: string;
  path: string;
  openedAt: number;
  orgId: string | null;
  vaultId: string | null;
}

export type PickerRow = RemoteRow | LocalRow;

export type Decision = OpenDecision;

/** A recent folder as `get_recent_vaults` answers it. */
export interface RecentFolder {
  path: string;
  name?: string;
  openedAt?: number;
  [key: string]: unknown;
}

const signInOf = (auth: AuthStatus): SignIn =>
  auth === "signed-in" ? "in" : auth === "offline" ? "offline" : auth === "unknown" ? "unknown" : "out";

/** The listed channels as rows, each placed by its folder here (`folderOf`) and the open folder. */
export function remoteRows(
  listed: ListedVault[],
  folderOf: (vaultId: string) => string | null,
  openPath: string | null,
  auth: AuthStatus,
): RemoteRow[] {
  return listed.map((v) => {
    const where = channelPlace({
      removedHere: false,
      recordedFolder: folderOf(v.id),
      stampedFolder: null,
      openPath,
      signIn: signInOf(auth),
    });
    const { place, path } = where;
    return {
      kind: "remote",
      key: `vault:${v.id}`,
      name: v.name,
      vaultId: v.id,
      orgId: v.orgId,
      orgName: v.orgName,
      icon: typeof v.icon === "string" ? v.icon : null,
      place,
      path,
      note: where.note ?? path ?? "",
    };
  });
}

/**
 * The recent folders whose identity record names a server workspace, leaving out folders a remote
 * row already has. `stamps` maps a folder to its identity record (absent when it could not be read).
 */
export function localRows(
  recents: RecentFolder[],
  stamps: Map<string, Record<string, unknown>>,
  remote: RemoteRow[],
): LocalRow[] {
  const shown = new Set(remote.map((r) => r.path).filter((p): p is string => p !== null));
  const listedIds = new Set(remote.map((r) => r.vaultId));
  const rows: LocalRow[] = [];
  for (const recent of recents) {
    const stamp = stamps.get(recent.path) ?? {};
    const orgId = typeof stamp.organizationId === "string" && stamp.organizationId !== "" ? stamp.organizationId : null;
    if (orgId === null || shown.has(recent.path)) continue;
    const vaultId = typeof stamp.serverVaultId === "string" ? stamp.serverVaultId : null;
    if (vaultId !== null && listedIds.has(vaultId)) continue;
    rows.push({
      kind: "local",
      key: recent.path,
      name: recent.name ?? recent.path.replace(/^.*[\\/]/, ""),
      path: recent.path,
      openedAt: typeof recent.openedAt === "number" ? recent.openedAt : 0,
      orgId,
      vaultId,
    });
  }
  return rows;
}

/**
 * The rows in the order of recent channels: the open one first, then the most recently opened (a
 * remote row by its folder's time in the recent list), then by name. Every row is kept.
 */
export function inRecentOrder(rows: PickerRow[], recents: RecentFolder[], openPath: string | null): PickerRow[] {
  const remote = rows.filter((r): r is RemoteRow => r.kind === "remote");
  const local = rows.filter((r): r is LocalRow => r.kind === "local");
  const opened = new Map(recents.map((r) => [r.path, typeof r.openedAt === "number" ? r.openedAt : 0]));
  const order = recentChannels({
    vaults: remote.map((r) => ({ id: r.vaultId, name: r.name, organizationId: r.orgId, organizationName: r.orgName })),
    locals: [
      ...remote.flatMap((r) =>
        r.path === null ? [] : [{ path: r.path, name: r.name, openedAt: opened.get(r.path) ?? 0 }],
      ),
      ...local.map((r) => ({ path: r.path, name: r.name, openedAt: r.openedAt })),
    ],
    vaultFolders: Object.fromEntries(remote.flatMap((r) => (r.path === null ? [] : [[r.vaultId, r.path]]))),
    openPath,
    budget: Number.POSITIVE_INFINITY,
  }).map((e) => e.key);
  const at = (row: PickerRow) => order.indexOf(row.kind === "remote" ? row.key : `local:${row.path}`);
  return [...rows].sort((a, b) => at(a) - at(b));
}

const synced = (row: PickerRow) => row.kind === "remote" || row.orgId !== null;
const hasFolder = (row: PickerRow) => (row.kind === "remote" ? row.path !== null : true);

/** What opening the row does, from whether it syncs, has a folder here and the sign-in state. */
export function openDecision(row: PickerRow, auth: AuthStatus): Decision {
  return channelOpenDecision({
    synced: synced(row),
    hasFolder: hasFolder(row),
    signedIn: auth === "unknown" ? null : auth === "signed-in",
    heldOffline: auth === "offline",
  });
}

/** The row's badge and whether it uses the synced look. */
export function badgeOf(row: PickerRow, auth: AuthStatus): { text: string; synced: boolean } {
  const text = channelBadge({
    synced: synced(row),
    hasFolder: hasFolder(row),
    signedIn: auth === "unknown" ? null : auth === "signed-in",
    heldOffline: auth === "offline",
  });
  return { text, synced: text === "Remote" || text === "Synced" };
}

/** The time since `at`, as the local rows show it. */
export function timeSince(at: number, now: number): string {
  const seconds = Math.max(0, (now - at) / 1000);
  if (seconds < 45) return "just now";
  const minutes = Math.max(1, Math.floor(seconds / 60));
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d ago`;
  const months = Math.floor(days / 30);
  if (months < 12) return `${months}mo ago`;
  return `${Math.floor(days / 365)}y ago`;
}

/** A path under the home folder as "~" and the rest. */
export function homeShortened(path: string, home: string | null): string {
  if (home === null || home === "") return path;
  const base = home.replace(/[\\/]+$/, "");
  if (path === base) return "~";
  if (path.startsWith(`${base}/`) || path.startsWith(`${base}\\`)) return `~${path.slice(base.length)}`;
  return path;
}

/** The row's second line when it is not opening. */
export function secondLine(row: PickerRow, auth: AuthStatus, home: string | null): string {
  if (row.kind === "remote") return row.place === "not-here" ? row.note : homeShortened(row.note, home);
  if (row.path) return homeShortened(row.path, home);
  return openNote(openDecision(row, auth));
}

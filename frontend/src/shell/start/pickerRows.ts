/**
 * The rows of "Your channels" on the start screen: remote rows for the channels the server lists,
 * local rows for recent folders whose identity record names a server workspace; what opening a row
 * does, its badge and its second line. Plain functions, so the picker's choices are tested without
 * React.
 */
import type { AuthStatus, ListedVault } from "../../store/appState";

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

export type Decision =
  "wait-for-auth" | "switch-to-vault" | "open-folder" | "sign-in-first" | "needs-connection" | "unlinked";

/** A recent folder as `get_recent_vaults` answers it. */
export interface RecentFolder {
  path: string;
  name?: string;
  openedAt?: number;
  [key: string]: unknown;
}

const NOT_HERE = "Not on this computer";
const NOT_HERE_OFFLINE = "Not on this computer yet. You can download it when you’re back online.";
const ON_SERVER = "On the server";
const SIGN_IN_TO_DOWNLOAD = "On the server · sign in to download it";

/** The note of a channel with no folder here, by sign-in state. */
function notHereNote(auth: AuthStatus): string {
  if (auth === "signed-in") return NOT_HERE;
  if (auth === "offline") return NOT_HERE_OFFLINE;
  if (auth === "unknown") return ON_SERVER;
  return SIGN_IN_TO_DOWNLOAD;
}

/** The listed channels as rows, each placed by its folder here (`folderOf`) and the open folder. */
export function remoteRows(
  listed: ListedVault[],
  folderOf: (vaultId: string) => string | null,
  openPath: string | null,
  auth: AuthStatus,
): RemoteRow[] {
  return listed.map((v) => {
    const path = folderOf(v.id);
    const place: Place = path === null ? "not-here" : path === openPath ? "open" : "here";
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
      note: path === null ? notHereNote(auth) : path,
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

const synced = (row: PickerRow) => row.kind === "remote" || row.orgId !== null;
const hasFolder = (row: PickerRow) => (row.kind === "remote" ? row.path !== null : true);

/** What opening the row does, from whether it syncs, has a folder here and the sign-in state. */
export function openDecision(row: PickerRow, auth: AuthStatus): Decision {
  if (!synced(row)) return "unlinked";
  if (auth === "unknown") return "wait-for-auth";
  if (auth === "signed-in") return "switch-to-vault";
  if (auth === "offline") return hasFolder(row) ? "open-folder" : "needs-connection";
  return "sign-in-first";
}

/** The row's badge and whether it uses the synced look. */
export function badgeOf(row: PickerRow, auth: AuthStatus): { text: string; synced: boolean } {
  if (!synced(row)) return { text: "Kept on this computer", synced: false };
  if (!hasFolder(row)) return { text: "Remote", synced: true };
  if (auth === "unknown" || auth === "signed-in") return { text: "Synced", synced: true };
  if (auth === "offline") return { text: "Offline", synced: false };
  return { text: "Sync off", synced: false };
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
  const decision = openDecision(row, auth);
  if (decision === "wait-for-auth") return ON_SERVER;
  if (decision === "needs-connection") return NOT_HERE_OFFLINE;
  if (decision === "switch-to-vault") return NOT_HERE;
  return SIGN_IN_TO_DOWNLOAD;
}

/**
 * The channel decisions the picker, column and settings share: where a channel is on this computer
 * and what can be done with it, the order of workspace rows, detach and rejoin records, and the
 * multi-item delete. Pure functions; no state.
 */

/** One item's failure in a batch delete. */
interface DeleteFailure {
  path: string;
  reason: string;
}

/**
 * Deletes items deepest first: for each, first on the server (`unregister`), then on disk; a failure
 * of either is recorded and skips the rest for that item. Progress is told after each.
 */
export async function deleteItems(
  paths: string[],
  options: {
    unregister: (path: string) => Promise<unknown>;
    deleteDisk: (path: string, epoch: number | null) => Promise<unknown>;
    epoch: number | null;
    onProgress?: (done: number, total: number) => void;
  },
): Promise<{ deleted: string[]; failed: DeleteFailure[] }> {
  const depth = (p: string) => p.split("/").length;
  const order = [...paths].sort((a, b) => depth(b) - depth(a));
  const deleted: string[] = [];
  const failed: DeleteFailure[] = [];
  let done = 0;
  for (const path of order) {
    try {
      await options.unregister(path);
      await options.deleteDisk(path, options.epoch);
      deleted.push(path);
    } catch (error) {
      failed.push({ path, reason: error instanceof Error ? error.message : String(error) });
    }
    done += 1;
    options.onProgress?.(done, order.length);
  }
  return { deleted, failed };
}

// ---- where a channel is ----

/** The sign-in state: signed in, held offline, not known yet, or signed out. */
export type SignIn = "in" | "offline" | "unknown" | "out";

interface ChannelPlace {
  place: "not-here" | "here" | "open";
  path: string | null;
  note: string | null;
  action: "download" | "wait" | "sign-in" | "open" | "current";
}

const OFFLINE_NOTE = "Not on this computer yet. You can download it when you’re back online.";
export const thisComputerLabel = "On this computer";
const SIGN_IN_NOTE = "On the server · sign in to download it";

/** Where a synced channel is on this computer and what can be done with it. */
export function channelPlace(channel: {
  removedHere: boolean;
  recordedFolder: string | null;
  stampedFolder: string | null;
  openPath: string | null;
  signIn: SignIn;
}): ChannelPlace {
  const path = channel.removedHere ? null : (channel.recordedFolder ?? channel.stampedFolder);
  if (path === null) {
    const by: Record<SignIn, [string, ChannelPlace["action"]]> = {
      in: ["Not on this computer", "download"],
      offline: [OFFLINE_NOTE, "wait"],
      unknown: ["On the server", "wait"],
      out: [SIGN_IN_NOTE, "sign-in"],
    };
    const [note, action] = by[channel.signIn];
    return { place: "not-here", path, note, action };
  }
  return path === channel.openPath
    ? { place: "open", path, note: null, action: "current" }
    : { place: "here", path, note: null, action: "open" };
}

export type OpenDecision =
  "unlinked" | "wait-for-auth" | "switch-to-vault" | "open-folder" | "sign-in-first" | "needs-connection";

/** What opening a channel does; `signedIn` null while sign-in is not known. */
export function openDecision(c: {
  synced: boolean;
  hasFolder: boolean;
  signedIn: boolean | null;
  heldOffline: boolean;
}): OpenDecision {
  if (!c.synced) return "unlinked";
  if (c.signedIn === null) return "wait-for-auth";
  if (c.signedIn) return "switch-to-vault";
  if (c.heldOffline) return c.hasFolder ? "open-folder" : "needs-connection";
  return "sign-in-first";
}

/** The note shown for an opening decision, unless an explicit one is given. */
export function openNote(decision: OpenDecision, note?: string | null): string {
  if (note) return note;
  if (decision === "wait-for-auth") return "On the server";
  if (decision === "needs-connection") return OFFLINE_NOTE;
  if (decision === "switch-to-vault") return "Not on this computer";
  return SIGN_IN_NOTE;
}

/** The short status of a channel. */
export function channelBadge(c: {
  synced: boolean;
  hasFolder: boolean;
  signedIn: boolean | null;
  heldOffline: boolean;
}) {
  if (!c.synced) return "Kept on this computer";
  if (!c.hasFolder) return "Remote";
  if (c.signedIn !== false) return "Synced";
  return c.heldOffline ? "Offline" : "Sync off";
}

/** The account to switch to for a folder's owner: none, its held account's key, or false when none is held. */
export function ownerSwitchKey(o: {
  owner: string | null;
  onScreen: string | null;
  held: { userId: string; key: string }[];
}): string | false | null {
  if (o.owner === null || o.owner === o.onScreen) return null;
  return o.held.find((a) => a.userId === o.owner)?.key ?? false;
}

type RecentEntry =
  | {
      kind: "synced";
      key: string;
      vaultId: string;
      orgId: string;
      orgName: string;
      icon: string | null;
      name: string;
      current: boolean;
      openedAt: number;
    }
  | { kind: "local"; key: string; path: string; name: string; current: boolean; openedAt: number };

interface KnownChannel {
  id: string;
  name: string;
  organizationId: string;
  organizationName?: string;
  icon?: string | null;
}

/** Recent channels, the current first, then the most recently opened, then by name; at most `budget`. */
export function recentChannels(o: {
  vaults: KnownChannel[];
  locals: { path: string; name: string; openedAt: number }[];
  vaultFolders: Record<string, string>;
  openPath: string | null;
  budget?: number;
}): RecentEntry[] {
  const openedAt = new Map(o.locals.map((l) => [l.path, l.openedAt]));
  const synced: RecentEntry[] = o.vaults.map((v) => {
    const folder = o.vaultFolders[v.id];
    return {
      kind: "synced",
      key: `vault:${v.id}`,
      vaultId: v.id,
      orgId: v.organizationId,
      orgName: v.organizationName ?? "",
      icon: v.icon ?? null,
      name: v.name,
      current: folder !== undefined && folder === o.openPath,
      openedAt: (folder !== undefined ? openedAt.get(folder) : undefined) ?? 0,
    };
  });
  const anyCurrent = synced.some((e) => e.current);
  const locals: RecentEntry[] = o.locals.map((l) => ({
    kind: "local",
    key: `local:${l.path}`,
    path: l.path,
    name: l.name,
    current: !anyCurrent && l.path === o.openPath,
    openedAt: l.openedAt,
  }));
  return [...synced, ...locals]
    .sort((a, b) => Number(b.current) - Number(a.current) || b.openedAt - a.openedAt || a.name.localeCompare(b.name))
    .slice(0, o.budget ?? 4);
}

// ---- workspaces ----

/** A server's address without trailing slashes and its host. */
function rowServer(url: string): { url: string; host: string } {
  const bare = url.replace(/\/+$/, "");
  try {
    return { url: bare, host: new URL(bare).host || bare.replace(/^[a-z]+:\/\//i, "") };
  } catch {
    return { url: bare, host: bare.replace(/^[a-z]+:\/\//i, "") };
  }
}

/** A server address's host, as the channel texts name servers. */
export const serverHost = (url: string): string => rowServer(url).host;

/** Orders rows by `position`, then by readable `joinedAt`, then the rest, ties keeping their order. */
export function byPlace<T extends { org: { position?: number | null; joinedAt?: string | null } }>(rows: T[]): T[] {
  const positioned = rows.filter((r) => typeof r.org.position === "number");
  const joined = rows.filter(
    (r) => typeof r.org.position !== "number" && r.org.joinedAt && !Number.isNaN(Date.parse(r.org.joinedAt)),
  );
  const rest = rows.filter((r) => !positioned.includes(r) && !joined.includes(r));
  positioned.sort((a, b) => a.org.position! - b.org.position!);
  joined.sort((a, b) => Date.parse(a.org.joinedAt!) - Date.parse(b.org.joinedAt!));
  return [...positioned, ...joined, ...rest];
}

/** The index a list key moves to, or none. */
export function listKeyStep(key: string, index: number, count: number): number | undefined {
  if (count === 0) return undefined;
  if (key === "ArrowDown") return (index + 1) % count;
  if (key === "ArrowUp") return (index - 1 + count) % count;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return undefined;
}

/** The current workspace: the one being set up, the open folder's, the active, the last, else the first listed. */
export function currentWorkspace(o: {
  listed: string[];
  settingUp?: string | null;
  openPath?: string | null;
  channelFolders?: { orgId: string; path: string }[];
  workspaceFolders?: Record<string, string>;
  active?: string | null;
  last?: string | null;
}): string | null {
  const listed = (id: string | null | undefined) => (id && o.listed.includes(id) ? id : null);
  const byFolder =
    o.openPath == null
      ? null
      : (o.channelFolders?.find((c) => c.path === o.openPath)?.orgId ??
        Object.entries(o.workspaceFolders ?? {}).find(([, p]) => p === o.openPath)?.[0] ??
        null);
  return listed(o.settingUp) ?? listed(byFolder) ?? listed(o.active) ?? listed(o.last) ?? o.listed[0] ?? null;
}

const key = (p: string) => p.normalize("NFC").toLowerCase();

/** What rejoining would add, find again and remove. */
export function rejoinCensus(o: {
  serverNotes: { id: string; path: string }[];
  localNotes: { id: string | null; path: string }[];
  baseline: Record<string, string>;
}) {
  const serverIds = new Map(o.serverNotes.map((n) => [n.id, n]));
  const serverPaths = new Map(o.serverNotes.map((n) => [key(n.path), n]));
  const localIds = new Set(o.localNotes.map((n) => n.id));
  const localPaths = new Set(o.localNotes.map((n) => key(n.path)));
  const add: string[] = [];
  const overlap: { id: string; path: string }[] = [];
  for (const n of o.localNotes) {
    const found = (n.id !== null ? serverIds.get(n.id) : undefined) ?? serverPaths.get(key(n.path));
    if (found) overlap.push({ id: found.id, path: n.path });
    else add.push(n.path);
  }
  const remove = Object.keys(o.baseline)
    .filter((id) => serverIds.has(id) && !localIds.has(id) && !localPaths.has(key(serverIds.get(id)!.path)))
    .map((id) => ({ id, path: serverIds.get(id)!.path }));
  return { add, overlap, remove };
}

/** The workspace being switched to: the switching channel's, a pending folder's or download's; else none. */
export function pendingWorkspace(o: {
  switching?: { orgId: string; name: string } | null;
  workspaceFolder?: { orgId: string } | null;
  download?: { orgId: string; name: string } | null;
  channelFolder?: { orgId: string; name: string } | null;
}): { orgId: string; name?: string } | null {
  if (o.switching) return { orgId: o.switching.orgId, name: o.switching.name };
  if (o.workspaceFolder) return { orgId: o.workspaceFolder.orgId };
  if (o.download) return { orgId: o.download.orgId, name: o.download.name };
  if (o.channelFolder) return { orgId: o.channelFolder.orgId, name: o.channelFolder.name };
  return null;
}

/** The channels and workspaces to list: the signed-in ones, else those kept from before (unique by id). */
export function knownWorkspaces<V extends { id: string }, W extends { id: string }>(o: {
  signedIn: boolean;
  vaults: V[];
  workspaces: W[];
  keptVaults: V[];
  keptWorkspaces: W[];
}): { vaults: V[]; workspaces: W[] } {
  if (o.signedIn && (o.vaults.length > 0 || o.workspaces.length > 0))
    return { vaults: o.vaults, workspaces: o.workspaces };
  const unique = <T extends { id: string }>(list: T[]) =>
    list.filter((x, i) => list.findIndex((y) => y.id === x.id) === i);
  return { vaults: unique(o.keptVaults), workspaces: unique(o.keptWorkspaces) };
}

interface WorkspaceRowInput {
  accountKey: string;
  email: string | null;
  status: string | null;
  org: { id: string; name: string; personalName?: string | null; position?: number | null; joinedAt?: string | null };
  server: string;
}

export interface WorkspaceRow {
  key: string;
  accountKey: string;
  email: string | null;
  status: string;
  onScreen: boolean;
  accountBadge: string | null;
  showAddress: boolean;
  org: WorkspaceRowInput["org"];
  server: { url: string; host: string };
}

/** The workspace rows of every account: the active account's first; badges and addresses tell them apart. */
export function workspaceRows(accounts: string[], active: string | null, inputs: WorkspaceRowInput[]): WorkspaceRow[] {
  const order = [...(active ? [active] : []), ...accounts.filter((a) => a !== active)];
  const display = (i: WorkspaceRowInput) => (i.org.personalName || i.org.name).trim().toLowerCase();
  const rows = order.flatMap((account) =>
    byPlace(
      inputs
        .filter((i) => i.accountKey === account)
        .map((i) => ({
          key: `${i.accountKey}#${i.org.id}`,
          accountKey: i.accountKey,
          email: i.email,
          status: i.status ?? "expired",
          onScreen: i.accountKey === active,
          accountBadge: accounts.length > 1 ? String(accounts.indexOf(i.accountKey) + 1) : null,
          showAddress: !!i.email && inputs.some((o) => o !== i && display(o) === display(i)),
          org: i.org,
          server: rowServer(i.server),
        })),
    ),
  );
  const kept = inputs.filter((i) => !order.includes(i.accountKey));
  return [
    ...rows,
    ...kept.map((i) => ({
      key: `kept#${i.org.id}`,
      accountKey: "kept",
      email: i.email,
      status: i.status ?? "expired",
      onScreen: false,
      accountBadge: null,
      showAddress: false,
      org: i.org,
      server: rowServer(i.server),
    })),
  ];
}

/** A row's name, with its address when shown. */
export const rowDisplay = (row: WorkspaceRow): string =>
  row.showAddress && row.email
    ? `${row.org.personalName || row.org.name} · ${row.email}`
    : row.org.personalName || row.org.name;

// ---- detaching and rejoining ----

export interface DetachRecord {
  serverUrl: string;
  organizationId: string;
  organizationName: string;
  vaultId: string;
  vaultName: string;
  at: string;
  instance?: string;
}

type Rec = Record<string, unknown>;
function objectOf(text: string | null): Rec {
  try {
    const v = JSON.parse(text ?? "") as unknown;
    return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Rec) : {};
  } catch {
    return {};
  }
}
const filled = (v: unknown) => typeof v === "string" && v !== "";

/** `value` as a valid detach record (the `detachedFrom` of an identity record already read), or none. */
export function validDetachRecord(value: unknown): DetachRecord | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const r = value as Rec;
  if (![r.serverUrl, r.organizationId, r.vaultId].every(filled)) return null;
  if (![r.organizationName, r.vaultName, r.at].every((v) => typeof v === "string")) return null;
  return r as unknown as DetachRecord;
}

/** The valid detach record of a channel's `.context/config.json` text, or none. */
export const detachedFrom = (text: string | null): DetachRecord | null =>
  validDetachRecord(objectOf(text).detachedFrom);

/** The record's text detached: the channel's identity gone, the detach record kept. */
export function detachConfig(text: string | null, record: DetachRecord): string {
  const o = objectOf(text);
  for (const k of ["organizationId", "serverVaultId", "pushed", "accountUserId", "server"]) delete o[k];
  return JSON.stringify({ ...o, detachedFrom: record });
}

/** The record's text rejoined to the channel it was detached from. */
export function rejoinConfig(text: string | null): string {
  const record = detachedFrom(text);
  if (record === null) throw new Error("This folder has no record of a channel to rejoin.");
  const o = objectOf(text);
  delete o.detachedFrom;
  delete o.pushed;
  return JSON.stringify({ ...o, organizationId: record.organizationId, serverVaultId: record.vaultId });
}

/** The record's text with `rejoin` set. */
export const withRejoin = (text: string | null, rejoin: { deletes: "unless-changed" | string[] }): string =>
  JSON.stringify({ ...objectOf(text), rejoin });

/** A rejoin record as read: none when missing, {deletes: []} for anything unreadable; empty paths are skipped. */
export function readRejoin(value: unknown): { deletes: "unless-changed" | string[] } | null {
  if (value === undefined || value === null) return null;
  const d = (value as Rec).deletes;
  if (d === "unless-changed") return { deletes: d };
  return { deletes: Array.isArray(d) ? d.filter((p): p is string => typeof p === "string" && p !== "") : [] };
}

export type RejoinDecision =
  | { kind: "new-vault"; reason: "other-server" | "not-reachable"; from: DetachRecord }
  | {
      kind: "rejoin";
      vaultId: string;
      vaultName: string;
      orgId: string;
      orgName: string;
      from: DetachRecord;
      recorded: boolean;
    }
  | null;

const bareUrl = (url: string) => url.replace(/\/+$/, "");

/** Whether two server addresses name the same server (trailing slashes aside). */
export const sameServerUrl = (a: string, b: string) => bareUrl(a) === bareUrl(b);

/** What turning sync on for a detached folder means. */
export function rejoinDecision(o: {
  detachedFrom: DetachRecord | null;
  serverUrl: string;
  vaults: { id: string; name: string; organizationId: string; organizationName?: string }[];
  detachedHere: boolean;
}): RejoinDecision {
  const from = o.detachedFrom;
  if (from === null) return null;
  if (!sameServerUrl(from.serverUrl, o.serverUrl)) return { kind: "new-vault", reason: "other-server", from };
  const vault = o.vaults.find((v) => v.id === from.vaultId);
  if (!vault) return { kind: "new-vault", reason: "not-reachable", from };
  return {
    kind: "rejoin",
    vaultId: vault.id,
    vaultName: vault.name,
    orgId: vault.organizationId,
    orgName: vault.organizationName ?? from.organizationName,
    from,
    recorded: o.detachedHere,
  };
}

/** "<channel> in <workspace>", or just the channel without a workspace name. */
const recordChannel = (r: DetachRecord): string =>
  r.organizationName ? `${r.vaultName} in ${r.organizationName}` : r.vaultName;

/** The explanation before turning sync on for a folder that cannot rejoin its channel. */
export function newChannelExplanation(
  d: Extract<RejoinDecision, { kind: "new-vault" }>,
  thisHost: string,
  workspace?: string | null,
): string {
  const where = workspace ? ` in ${workspace}` : "";
  if (d.reason === "other-server") {
    return `This folder was part of ${recordChannel(d.from)} on ${rowServer(d.from.serverUrl).host}. This app is connected to ${thisHost}, so turning on sync makes a new channel for it there${where}.`;
  }
  return `You can no longer reach ${recordChannel(d.from)}, the channel this folder came from, so turning on sync makes a new channel for it${where}.`;
}

/** The words after a folder became a new channel. */
export function newChannelOutcome(
  d: Extract<RejoinDecision, { kind: "new-vault" }>,
  thisHost: string,
  newName: string,
  workspace: string,
): string {
  if (d.reason === "other-server") {
    return `${recordChannel(d.from)} is on ${rowServer(d.from.serverUrl).host}, not ${thisHost}, so this folder is now a new channel, ${newName}, in ${workspace}.`;
  }
  return `You can't reach ${recordChannel(d.from)} any more, so this folder is now a new channel, ${newName}, in ${workspace}.`;
}

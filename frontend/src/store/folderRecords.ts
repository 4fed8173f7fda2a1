/**
 * What this computer remembers about channel folders, in local storage: the server-keyed maps
 * (plain entries of the older form overlaid with `{server}|{key}` entries), the last channel used,
 * and the detached-here records. A folder renamed or moved has every stored path under it rewritten
 * (`movePathsUnder`).
 */
import { notify } from "../bridge/notices";
import { markBroughtIn } from "../native/commands";
import { forgetItemColours, forgetItemOrder } from "../rules/itemColours";
import {
  readJson,
  readServerMap,
  serverAddress as trimmed,
  writeJson,
  writeKey,
  writeServerMap,
  readKey,
  type ServerKeyedMap,
} from "../sync/storageKeys";

export type ServerMapKey = ServerKeyedMap;

/** The map `key` as the current server reads it. */
export const serverMap = (key: ServerMapKey, server: string) => readServerMap(key, server);

// Every map here is written by the stored maps' one rule: plain until the maps are stamped, then
// under the server.
export { writeServerMap };

const entriesAt = (map: Record<string, string>, path: string) =>
  Object.entries(map)
    .filter(([, p]) => p === path)
    .map(([k]) => k);

/** Binds `path` to the channel: another channel bound to it loses it, older workspace entries for it go. */
export function bindFolder(server: string, vaultId: string, path: string): void {
  const others = entriesAt(serverMap("context.vaultFolders", server), path).filter((id) => id !== vaultId);
  writeServerMap("context.vaultFolders", server, {
    ...Object.fromEntries(others.map((id) => [id, null])),
    [vaultId]: path,
  });
  const org = entriesAt(serverMap("context.orgVaults", server), path);
  if (org.length > 0) writeServerMap("context.orgVaults", server, Object.fromEntries(org.map((id) => [id, null])));
  if (others.length > 0)
    writeServerMap("context.folderAccount", server, Object.fromEntries(others.map((id) => [id, null])));
}

/** Unbinds the channel's folder and forgets its owner. */
export function unbindChannel(server: string, vaultId: string): void {
  writeServerMap("context.vaultFolders", server, { [vaultId]: null });
  writeServerMap("context.folderAccount", server, { [vaultId]: null });
}

/** Unbinds every channel bound to `path`; answers their ids. */
export function unbindFolder(server: string, path: string): string[] {
  const ids = entriesAt(serverMap("context.vaultFolders", server), path);
  for (const id of ids) unbindChannel(server, id);
  const org = entriesAt(serverMap("context.orgVaults", server), path);
  if (org.length > 0) writeServerMap("context.orgVaults", server, Object.fromEntries(org.map((id) => [id, null])));
  return ids;
}

/** The user id of the account that owns the channel's folder here, or null. */
export const folderOwnerOf = (server: string, vaultId: string): string | null =>
  serverMap("context.folderAccount", server)[vaultId] ?? null;

/** Records the owner only when none is recorded yet. */
export function recordOwner(server: string, vaultId: string, userId: string): void {
  if (folderOwnerOf(server, vaultId) === null) writeServerMap("context.folderAccount", server, { [vaultId]: userId });
}

/** Remembers the workspace and channel last used. */
export function rememberLastUsed(server: string, orgId: string, vaultId: string | null): void {
  writeKey("context.lastVault", orgId);
  if (vaultId !== null) {
    writeKey("context.lastVaultId", vaultId);
    writeServerMap("context.lastVaultByOrg", server, { [orgId]: vaultId });
  }
}

/** Forgets the channel as the last one used (here and for its workspace). */
export function forgetLastUsed(server: string, vaultId: string): void {
  if (readKey("context.lastVaultId") === vaultId) writeKey("context.lastVaultId", null);
  const byOrg = serverMap("context.lastVaultByOrg", server);
  const orgs = Object.keys(byOrg).filter((org) => byOrg[org] === vaultId);
  if (orgs.length > 0) writeServerMap("context.lastVaultByOrg", server, Object.fromEntries(orgs.map((o) => [o, null])));
}

/** A folder kept here after its channel stopped syncing (or was lost: `gone`). */
export interface DetachedHere {
  server: string;
  vaultId: string;
  path: string;
  instance: string;
  gone: boolean;
  account: string | null;
}

/** The detached-here records; entries without string server, channel id and path are dropped. */
export function detachedHere(): DetachedHere[] {
  try {
    const raw = JSON.parse(localStorage.getItem("context.detachedHere") ?? "[]") as unknown;
    if (!Array.isArray(raw)) return [];
    return raw.filter(
      (r): r is DetachedHere =>
        r !== null &&
        typeof r === "object" &&
        typeof r.server === "string" &&
        typeof r.vaultId === "string" &&
        typeof r.path === "string",
    );
  } catch {
    return [];
  }
}

export const writeDetachedHere = (records: DetachedHere[]) => writeJson("context.detachedHere", records);

/** True when `path` is `folder` or lies below it. */
const isAtOrUnder = (path: string, folder: string) =>
  path === folder || path.startsWith(`${folder}/`) || path.startsWith(`${folder}\\`);
const moved = (path: string, from: string, to: string) =>
  isAtOrUnder(path, from) ? to + path.slice(from.length) : path;

const PER_FOLDER = [
  "context.itemColors:",
  "context.itemColors.adopted:",
  "context.itemOrder:",
  "context.healthIgnored:",
];

/** Rewrites every stored path equal to `from` or under it to lie under `to`. */
export function movePathsUnder(server: string, from: string, to: string): void {
  for (const key of ["context.vaultFolders", "context.orgVaults", "context.removedHere"] as const) {
    const map = serverMap(key, server);
    const changes: Record<string, string> = {};
    for (const [k, p] of Object.entries(map)) if (isAtOrUnder(p, from)) changes[k] = moved(p, from, to);
    if (Object.keys(changes).length > 0) writeServerMap(key, server, changes);
  }
  writeDetachedHere(detachedHere().map((r) => ({ ...r, path: moved(r.path, from, to) })));
  for (let i = localStorage.length - 1; i >= 0; i -= 1) {
    const key = localStorage.key(i);
    const prefix = key === null ? undefined : PER_FOLDER.find((p) => key.startsWith(p));
    if (key === null || prefix === undefined) continue;
    const path = key.slice(prefix.length);
    if (!isAtOrUnder(path, from)) continue;
    const value = localStorage.getItem(key);
    localStorage.removeItem(key);
    if (value !== null) localStorage.setItem(prefix + moved(path, from, to), value);
  }
}

/** Forgets the channel's last sync time on this computer (`context.vaultSyncedAt`). */
export function forgetSyncedAt(server: string, vaultId: string): void {
  const stored = readJson("context.vaultSyncedAt");
  if (stored === null || typeof stored !== "object" || Array.isArray(stored)) return;
  const { [`${trimmed(server)}|${vaultId}`]: _gone, ...rest } = stored as Record<string, unknown>;
  writeJson("context.vaultSyncedAt", rest);
}

/** Forgets the per-folder records (colours, order, ignored health checks) of `path`. */
export function forgetFolderRecords(path: string): void {
  forgetItemColours(path);
  forgetItemOrder(path);
  localStorage.removeItem(`context.healthIgnored:${path}`);
}

/**
 * Records the channel's folder as the user's own (brought in): here, in the record of the channel's
 * running registry (which would otherwise write it without the mark), and in the folder's own
 * record through the host. A failed host write says so in an error notice.
 */
export async function recordBroughtIn(
  server: string,
  vaultId: string,
  path: string,
  registry?: { markBroughtIn?(vaultId: string): Promise<void> } | null,
): Promise<void> {
  writeServerMap("context.broughtIn", server, { [vaultId]: path });
  await registry
    ?.markBroughtIn?.(vaultId)
    .catch((error) => console.warn("[vault] the registry could not carry the brought-in record", error));
  try {
    // The host answers false when the folder's record cannot carry the mark (another channel's, or none).
    if ((await markBroughtIn(path, vaultId)) !== true) throw new Error("not marked");
  } catch {
    notify(
      "We could not record that this is your own folder. Keep it safe: it is not protected from the Bin yet.",
      "error",
    );
  }
}

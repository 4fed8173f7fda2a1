/**
 * Where a channel's folder is on this computer: the folder bound to it (or the first channel's
 * older workspace folder), the other account recorded as holding it, a folder found again among
 * the recent channels and the vaults root's folders, and the copy kept when the user lost access.
 * Reads the folder records, the folders' stamps and the host's lists; changes nothing.
 */
import { folderExists, getRecentVaults, listVaultsRootDirs } from "../native/commands";
import type { ListedVault } from "./appStateTypes";
import { boundFolders } from "./boundFolders";
import { readStamp } from "./folderLookups";
import { detachedHere, folderOwnerOf, serverMap } from "./folderRecords";
import { serverOf, userIdOf, type FolderWork } from "./folderWork";

/** A channel as this page knows it: listed, or a placeholder for one that is not. */
export type Channel = ListedVault;

/** The readers of a channel's folder here, over the folder work. */
export function folderFinding(w: FolderWork) {
  const { get } = w;

  /** The channel's folder here: its binding, else the first channel's older workspace folder. */
  function folderOfChannel(channel: Channel): string | null {
    const server = serverOf(w);
    if (serverMap("context.removedHere", server)[channel.id] !== undefined) return null;
    const bound = boundFolders(server);
    if (bound[channel.id] !== undefined) return bound[channel.id];
    const first = get().vaults.find((v) => v.orgId === channel.orgId);
    const older = serverMap("context.orgVaults", server)[channel.orgId];
    if (first?.id !== channel.id || older === undefined) return null;
    return Object.values(bound).includes(older) ? null : older;
  }

  /** The owner recorded here for a channel's folder, when it is another account. */
  function heldByOther(channel: Channel): string | null {
    const owner = folderOwnerOf(serverOf(w), channel.id);
    const me = userIdOf(w);
    return owner !== null && me !== null && owner !== me ? owner : null;
  }

  /** A folder for the channel among the recent channels and the vaults root's folders. */
  async function rediscover(channel: Channel): Promise<string | null> {
    const server = serverOf(w);
    const bound = boundFolders(server);
    const me = userIdOf(w);
    try {
      const recent = ((await getRecentVaults()) as { path?: string }[]).map((r) => r.path);
      const roots = ((await listVaultsRootDirs()) as (string | { path?: string })[]).map((r) =>
        typeof r === "string" ? r : r.path,
      );
      let loose: string | null = null;
      for (const path of [...recent, ...roots]) {
        if (typeof path !== "string") continue;
        const boundTo = Object.keys(bound).find((id) => bound[id] === path);
        if (boundTo !== undefined && boundTo !== channel.id) continue;
        const stamp = await readStamp(path);
        if (stamp?.serverVaultId !== channel.id) continue;
        if (stamp.accountUserId && stamp.accountUserId !== me) continue;
        if (stamp.organizationId === channel.orgId) return path;
        if (!stamp.organizationId) loose ??= path;
      }
      return loose;
    } catch (error) {
      console.warn("[vault] folder rediscovery failed", error);
      return null;
    }
  }

  /** The copy of a channel this computer kept when the user lost access to it, or null. */
  async function keptWhenLost(channel: Channel): Promise<string | null> {
    const server = serverOf(w).replace(/\/+$/, "");
    const me = userIdOf(w);
    for (const record of detachedHere()) {
      if (!record.gone || !record.instance || record.server !== server || record.vaultId !== channel.id) continue;
      if (record.account !== me || (await folderExists(record.path).catch(() => false)) !== true) continue;
      const stamp = await readStamp(record.path);
      const from = stamp?.detachedFrom;
      if (stamp?.serverVaultId || from?.vaultId !== channel.id || from.instance !== record.instance) continue;
      if (String(from.serverUrl ?? "").replace(/\/+$/, "") !== server) continue;
      return record.path;
    }
    return null;
  }

  return { folderOfChannel, heldByOther, rediscover, keptWhenLost };
}

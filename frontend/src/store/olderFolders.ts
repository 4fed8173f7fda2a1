/**
 * Folding the older workspace-to-folder map (`context.orgVaults`) into the channel map: a
 * workspace's folder whose identity record names one of its listed channels, or names no channel,
 * becomes that channel's (or the first listed channel without a folder's) folder here.
 */
import type { ListedVault } from "./appStateTypes";
import { boundFolders } from "./boundFolders";
import { bindFolder, serverMap } from "./folderRecords";
import { readStamp } from "./folderLookups";

/** Folds the older entries for `server` after a listing; entries it cannot place stay. */
export async function foldOlderFolders(server: string, listed: ListedVault[]): Promise<void> {
  for (const [orgId, path] of Object.entries(serverMap("context.orgVaults", server))) {
    const bound = boundFolders(server);
    if (Object.values(bound).includes(path)) continue;
    const stamp = await readStamp(path);
    if (stamp === null || (stamp.organizationId && stamp.organizationId !== orgId)) continue;
    const channels = listed.filter((v) => v.orgId === orgId);
    const channel = stamp.serverVaultId
      ? channels.find((v) => v.id === stamp.serverVaultId)
      : channels.find((v) => bound[v.id] === undefined);
    if (channel !== undefined && bound[channel.id] === undefined) bindFolder(server, channel.id, path);
  }
}

/**
 * What a new listing means for the folders here: the old names of renamed channels whose folders
 * follow their name (then the folder rename offer), and channels that left the listing, whose
 * folders are detached with a notice, except those of a workspace that ended, kept for the start
 * screen's offer. May call the server's ended workspaces, the folder records, the detaching of a
 * folder and the folder rename offer.
 */
import { endedWorkspaces } from "../server/endpoints";
import type { ListedVault } from "./appStateTypes";
import { boundFolders } from "./boundFolders";
import { offerFolderRename } from "./channelFolderRename";
import { detachFolder } from "./folderDetach";
import { folderOwnerOf, forgetLastUsed, serverMap, unbindChannel, writeServerMap } from "./folderRecords";
import { clientOf, homeShown, serverOf, userIdOf, type FolderWork } from "./folderWork";
import { notify } from "../bridge/notices";
import { readStamp } from "./folderLookups";

/** After a listing refresh: remembers the names bound folders follow, and handles channels that left. */
export async function followListing(w: FolderWork, before: ListedVault[], now: ListedVault[]): Promise<void> {
  const server = serverOf(w);
  const bound = boundFolders(server);
  const follows = serverMap("context.folderFollows", server);
  const remembered: Record<string, string> = {};
  for (const channel of now) {
    const old = before.find((v) => v.id === channel.id);
    if (
      old !== undefined &&
      old.name !== channel.name &&
      bound[channel.id] !== undefined &&
      follows[channel.id] === undefined
    )
      remembered[channel.id] = old.name;
  }
  if (Object.keys(remembered).length > 0) writeServerMap("context.folderFollows", server, remembered);
  await leftTheListing(w, before, now);
  offerFolderRename(w);
}

/** Channels that were listed last time and are not any more: their folders here are detached. */
async function leftTheListing(w: FolderWork, before: ListedVault[], now: ListedVault[]): Promise<void> {
  const user = userIdOf(w);
  if (user === null) return;
  const server = serverOf(w);
  const stored = serverMap("context.listedVaults", server)[user];
  writeServerMap("context.listedVaults", server, { [user]: JSON.stringify(now.map((v) => v.id)) });
  if (stored === undefined) return;
  let previous: string[];
  try {
    previous = JSON.parse(stored) as string[];
  } catch {
    return;
  }
  const known = new Map(before.map((v) => [v.id, v]));
  let ended: Promise<Set<string>> | null = null;
  for (const id of previous) {
    if (now.some((v) => v.id === id)) continue;
    const owner = folderOwnerOf(server, id);
    if (owner !== null && owner !== user) continue;
    const channel = known.get(id);
    const naming = {
      vaultId: id,
      vaultName: channel?.name ?? "",
      orgId: channel?.orgId ?? "",
      orgName: channel?.orgName ?? "",
    };
    const removed = serverMap("context.removedHere", server)[id];
    if (removed !== undefined && removed.startsWith("/")) {
      await detachFolder(w, { ...naming, path: removed, gone: false });
      writeServerMap("context.removedHere", server, { [id]: new Date().toISOString() });
    }
    const path = boundFolders(server)[id];
    if (path === undefined) continue;
    unbindChannel(server, id);
    forgetLastUsed(server, id);
    // A channel whose workspace ended keeps its record: the start screen offers to keep the
    // workspace's channels on this computer, which needs their records naming it.
    const orgId = naming.orgId || ((await readStamp(path))?.organizationId ?? "");
    ended ??= endedWorkspaceIds(w);
    if (orgId !== "" && (await ended).has(orgId)) continue;
    if (await detachFolder(w, { ...naming, path, gone: true }))
      noLongerAvailable(naming.vaultName || null, naming.orgName || null, path);
  }
}

/** The ids of the workspaces the server says have ended for the signed-in account; none when it can't say. */
async function endedWorkspaceIds(w: FolderWork): Promise<Set<string>> {
  try {
    const listed = await endedWorkspaces(clientOf(w));
    return new Set(listed.map((r) => r.id));
  } catch (error) {
    console.warn("[vault] the ended workspaces could not be read", error);
    return new Set();
  }
}

/** The sticky notice for a channel that left the user's reach; its folder here stays. */
export function noLongerAvailable(name: string | null, orgName: string | null, path: string): void {
  const which = `${name || "A channel"}${orgName ? ` (${orgName})` : ""}`;
  notify(
    `${which} is no longer available to you. This computer's copy stays, no longer syncing: ${homeShown(path)}`,
    "neutral",
    { ttl: 0 },
  );
}

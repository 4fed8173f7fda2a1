/**
 * A bound channel's folder that is not where it was: whether its disk is away, where it moved (the
 * host searches, and the folder found must be this channel's own on this server), rebinding it
 * there, and the notice of where it went. May call the host's search, the folder records and
 * stamps, and the placement's classifying of a folder.
 */
import { findMovedVaultFolder, folderPresence, getRecentVaults } from "../native/commands";
import { PRODUCT_NAME as PRODUCT } from "../rules/product";
import type { ListedVault } from "./appStateTypes";
import { boundFolders } from "./boundFolders";
import { baseNameOf, parentOf } from "./folderNames";
import { bindFolder, folderOwnerOf, movePathsUnder } from "./folderRecords";
import { homeShown, serverOf, userIdOf, type FolderWork } from "./folderWork";
import { notify } from "../bridge/notices";
import { readStamp } from "./folderLookups";
import { classifyFolder } from "./placement";

/** Where a bound channel's missing folder is now. */
export type MovedFolder = { kind: "away" } | { kind: "found"; path: string } | { kind: "not-found" };

/** Looks for the folder of a bound channel that is not where it was; rebinds it when it moved. */
export async function findMovedFolder(w: FolderWork, channel: ListedVault, oldPath: string): Promise<MovedFolder> {
  const server = serverOf(w);
  const presence = await folderPresence(oldPath).catch(() => "unknown");
  if (presence === "unknown") return { kind: "away" };
  const owner = folderOwnerOf(server, channel.id);
  const me = userIdOf(w);
  if (owner !== null && me !== null && owner !== me) return { kind: "not-found" };
  if (presence === "present") return { kind: "found", path: oldPath };
  const bound = boundFolders(server);
  let found: string | null;
  try {
    const recent = ((await getRecentVaults().catch(() => [])) as { path?: string }[]).map((r) => String(r.path ?? ""));
    found = await findMovedVaultFolder({
      oldPath,
      vaultId: channel.id,
      accountUserId: me,
      bound: Object.entries(bound)
        .filter(([id]) => id !== channel.id)
        .map(([, p]) => p),
      others: [...new Set([...Object.values(bound), ...recent].filter((p) => p !== "" && p !== oldPath))],
    });
  } catch (error) {
    console.warn("[vault] the search for a moved folder failed", error);
    return { kind: "not-found" };
  }
  if (found === null) return { kind: "not-found" };
  const stamp = await readStamp(found);
  if (stamp?.server && stamp.server.replace(/\/+$/, "") !== server.replace(/\/+$/, "")) return { kind: "not-found" };
  const kind = await classifyFolder(w, found, channel).catch(() => null);
  if (kind?.kind !== "own") return { kind: "not-found" };
  if (found !== oldPath) {
    movePathsUnder(server, oldPath, found);
    bindFolder(server, channel.id, found);
  }
  return { kind: "found", path: found };
}

/** Tells where a channel's folder is now, after it was found again elsewhere. */
export function announceMoved(channelName: string, from: string, to: string): void {
  if (parentOf(from) === parentOf(to))
    notify(`${baseNameOf(from)} was renamed to ${baseNameOf(to)}. ${PRODUCT} now syncs ${channelName} from there.`);
  else notify(`${channelName}'s folder moved to ${homeShown(to)}. ${PRODUCT} now syncs it from there.`);
}

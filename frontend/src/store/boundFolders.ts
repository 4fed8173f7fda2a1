/**
 * The channel folders bound to server channels on this computer (`context.vaultFolders`, a map
 * keyed by server: plain entries of the older form, and `{server}|{channel id}` entries). Reading
 * for a server gives its plain entries overlaid with its own.
 */
import { readKey, readMap, readServerMap, serverAddress } from "../sync/storageKeys";
import type { AppState, ListedVault } from "./appStateTypes";

export { readMap, readServerMap as serverKeyed, serverAddress as trimmed };

/** Channel id → folder path for `server`. */
export const boundFolders = (server: string) => readServerMap("context.vaultFolders", server);

/** True when `path` is a folder bound to a channel for `server`. */
export function isBoundFolder(server: string, path: string): boolean {
  return Object.values(boundFolders(server)).includes(path);
}

/** The stored text of the bound folders and of their owners: it changes whenever either of them does. */
export const boundFoldersStamp = () => `${readKey("context.vaultFolders")}\n${readKey("context.folderAccount")}`;

/** Folder path → the user id of the account that owns it here, or null, for the session note. */
export function folderOwners(server: string): Record<string, string | null> {
  const owners = readMap("context.folderAccount");
  const own = `${serverAddress(server)}|`;
  const answer: Record<string, string | null> = {};
  for (const [id, path] of Object.entries(boundFolders(server))) {
    answer[path] = owners[`${own}${id}`] ?? owners[id] ?? null;
  }
  return answer;
}

/**
 * The listed channel of the folder on screen: the channel bound to that folder here, else the one
 * with the folder's name. A folder keeps its own name when its channel is named otherwise.
 */
export function listedOnScreen(state: Pick<AppState, "vault" | "vaults" | "serverUrl">): ListedVault | null {
  const open = state.vault;
  if (open === null) return null;
  const folders = boundFolders(state.serverUrl);
  return (
    state.vaults.find((v) => folders[v.id] === open.path) ?? state.vaults.find((v) => v.name === open.name) ?? null
  );
}

/**
 * The workspace in view: that of the listed channel on screen, or, with no channel open, the one
 * whose start page shows (its channels to download, or its join-or-create choice).
 */
export function workspaceInView(
  state: Pick<AppState, "vault" | "vaults" | "serverUrl" | "pendingChannelDownload" | "joinOrCreate">,
): string | null {
  if (state.vault !== null) return listedOnScreen(state)?.orgId ?? null;
  return state.pendingChannelDownload?.orgId ?? state.joinOrCreate?.orgId ?? null;
}

/**
 * The channel folders bound to server channels on this computer (`context.vaultFolders`, a map
 * keyed by server: plain entries of the older form, and `{server}|{channel id}` entries). Reading
 * for a server gives its plain entries overlaid with its own.
 */
import { readMap, readServerMap, serverAddress } from "../sync/storageKeys";

export { readMap, readServerMap as serverKeyed, serverAddress as trimmed };

/** Channel id → folder path for `server`. */
export const boundFolders = (server: string) => readServerMap("context.vaultFolders", server);

/** True when `path` is a folder bound to a channel for `server`. */
export function isBoundFolder(server: string, path: string): boolean {
  return Object.values(boundFolders(server)).includes(path);
}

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

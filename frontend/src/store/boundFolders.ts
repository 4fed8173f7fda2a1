/**
 * The channel folders bound to server channels on this computer (`context.vaultFolders`, a map
 * keyed by server: plain entries of the older form, and `{server}|{channel id}` entries). Reading
 * for a server gives its plain entries overlaid with its own.
 */
/** The server address as the maps key it: without trailing slashes. */
export const trimmed = (server: string) => server.replace(/\/+$/, "");

/** A JSON object kept in local storage under `key` (empty when absent or unreadable). */
export function readMap(key: string): Record<string, string> {
  try {
    const raw = localStorage.getItem(key);
    const value = raw ? (JSON.parse(raw) as unknown) : null;
    return value !== null && typeof value === "object" && !Array.isArray(value)
      ? (value as Record<string, string>)
      : {};
  } catch {
    return {};
  }
}

/** The server-keyed map `key` as `server` reads it: its plain entries overlaid with its own. */
export function serverKeyed(key: string, server: string): Record<string, string> {
  const own = `${trimmed(server)}|`;
  const plain: Record<string, string> = {};
  const stamped: Record<string, string> = {};
  for (const [k, v] of Object.entries(readMap(key))) {
    if (typeof v !== "string") continue;
    const bar = k.lastIndexOf("|");
    if (bar < 0) plain[k] = v;
    else if (k.startsWith(own) && bar === own.length - 1) stamped[k.slice(own.length)] = v;
  }
  return { ...plain, ...stamped };
}

/** Channel id → folder path for `server`. */
export const boundFolders = (server: string) => serverKeyed("context.vaultFolders", server);

/** True when `path` is a folder bound to a channel for `server`. */
export function isBoundFolder(server: string, path: string): boolean {
  return Object.values(boundFolders(server)).includes(path);
}

/** Folder path → the user id of the account that owns it here, or null, for the session note. */
export function folderOwners(server: string): Record<string, string | null> {
  const owners = readMap("context.folderAccount");
  const own = `${trimmed(server)}|`;
  const answer: Record<string, string | null> = {};
  for (const [id, path] of Object.entries(boundFolders(server))) {
    answer[path] = owners[`${own}${id}`] ?? owners[id] ?? null;
  }
  return answer;
}

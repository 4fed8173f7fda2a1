/**
 * The channel folders bound to server channels on this computer (`context.vaultFolders`, a map
 * keyed by server: plain entries of the older form, and `{server}|{channel id}` entries). Reading
 * for a server gives its plain entries overlaid with its own.
 */
const trimmed = (server: string) => server.replace(/\/+$/, "");

function readMap(key: string): Record<string, string> {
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

/** Channel id → folder path for `server`. */
export function boundFolders(server: string): Record<string, string> {
  const own = `${trimmed(server)}|`;
  const plain: Record<string, string> = {};
  const stamped: Record<string, string> = {};
  for (const [key, path] of Object.entries(readMap("context.vaultFolders"))) {
    if (typeof path !== "string") continue;
    const bar = key.lastIndexOf("|");
    if (bar < 0) plain[key] = path;
    else if (key.startsWith(own) && bar === own.length - 1) stamped[key.slice(own.length)] = path;
  }
  return { ...plain, ...stamped };
}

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

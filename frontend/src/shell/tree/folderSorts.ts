/**
 * Sort modes of single folders, kept per channel on this computer under
 * `context.folderSorts.<channel key>`: a JSON object from a folder key ("id:<server folder id>"
 * when the registry knows the folder, else "path:<relative path>") to a mode id.
 */
import { isTreeSortMode, type TreeSortMode } from "../../rules/treeSort";

export type FolderSorts = Record<string, TreeSortMode>;

/** The channel's key: the server id bound to its folder, else "path:<channel path>". */
export const channelSortKey = (serverId: string | null, path: string) => serverId ?? `path:${path}`;

const storageKey = (channel: string) => `context.folderSorts.${channel}`;

/** A folder's key in the map. */
const folderSortKey = (path: string, folderIdOf: (path: string) => string | undefined) => {
  const id = folderIdOf(path);
  return id === undefined ? `path:${path}` : `id:${id}`;
};

/** The channel's overrides; invalid entries are dropped. */
export function loadFolderSorts(channel: string): FolderSorts {
  let raw: unknown;
  try {
    raw = JSON.parse(localStorage.getItem(storageKey(channel)) ?? "{}");
  } catch {
    return {};
  }
  if (raw === null || typeof raw !== "object" || Array.isArray(raw)) return {};
  return Object.fromEntries(
    Object.entries(raw).filter(([key, mode]) => /^(id|path):/.test(key) && isTreeSortMode(mode)),
  );
}

/** Stores the overrides; an empty map removes the key. */
export function saveFolderSorts(channel: string, sorts: FolderSorts): void {
  if (Object.keys(sorts).length === 0) localStorage.removeItem(storageKey(channel));
  else localStorage.setItem(storageKey(channel), JSON.stringify(sorts));
}

/** Sets (or, with null, removes) one folder's override. */
export function withFolderSort(
  sorts: FolderSorts,
  path: string,
  mode: TreeSortMode | null,
  folderIdOf: (path: string) => string | undefined,
): FolderSorts {
  const next = { ...sorts };
  delete next[`path:${path}`];
  const id = folderIdOf(path);
  if (id !== undefined) delete next[`id:${id}`];
  if (mode !== null) next[folderSortKey(path, folderIdOf)] = mode;
  return next;
}

/** Rewrites "path:" keys to "id:" keys for folders whose id is now known; the same map when none. */
export function rekeyFolderSorts(sorts: FolderSorts, folderIdOf: (path: string) => string | undefined): FolderSorts {
  let next: FolderSorts | null = null;
  for (const [key, mode] of Object.entries(sorts)) {
    if (!key.startsWith("path:")) continue;
    const id = folderIdOf(key.slice(5));
    if (id === undefined) continue;
    next ??= { ...sorts };
    delete next[key];
    next[`id:${id}`] ??= mode;
  }
  return next ?? sorts;
}

/** A folder's own mode, when it has one. */
export function folderSortOf(
  sorts: FolderSorts,
  path: string,
  folderIdOf: (path: string) => string | undefined,
): TreeSortMode | undefined {
  const id = folderIdOf(path);
  return (id === undefined ? undefined : sorts[`id:${id}`]) ?? sorts[`path:${path}`];
}

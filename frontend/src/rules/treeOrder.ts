// Pure operations on the file tree and on its manual (drag-and-drop) order, applied after
// listings, renames, moves and deletes. Each answers new values and leaves its inputs unchanged.
// Paths are relative to the channel with "/" between segments; the empty path is the top.
import type { FileChange } from "../native/events";
import type { OrderMap } from "./itemColours";

export interface TreeNode {
  id: string;
  name: string;
  path: string;
  isDir: boolean;
  children?: TreeNode[];
  childrenLoaded?: boolean;
  /** A link on disk, shown as itself: it can be deleted, never opened or entered. */
  isLink?: boolean;
}

export interface TitleEntry {
  id: string;
  path: string;
  title: string;
}

const isAtOrInside = (path: string, folder: string) => path === folder || path.startsWith(`${folder}/`);
const movedUnder = (path: string, from: string, to: string) => to + path.slice(from.length);
const parentOf = (path: string) => path.slice(0, Math.max(0, path.lastIndexOf("/")));

// Nodes in the folder's manual order (unlisted ones last, in the order they had), and the same
// for every folder's children below, each under its own path.
export function sortByManualOrder(nodes: TreeNode[], folderPath: string, order: OrderMap): TreeNode[] {
  const listed = Object.hasOwn(order, folderPath) ? order[folderPath] : undefined;
  let sorted = nodes;
  if (Array.isArray(listed) && listed.length > 0) {
    const position = new Map<string, number>();
    listed.forEach((path, i) => {
      if (!position.has(path)) position.set(path, i);
    });
    const rank = (node: TreeNode) => position.get(node.path) ?? listed.length;
    // Array.prototype.sort is stable, so equal ranks keep the listing's order.
    sorted = [...nodes].sort((a, b) => rank(a) - rank(b));
  }
  let changed = sorted !== nodes;
  const result = sorted.map((node) => {
    if (!node.isDir || !node.children) return node;
    const children = sortByManualOrder(node.children, node.path, order);
    if (children === node.children) return node;
    changed = true;
    return { ...node, children };
  });
  return changed ? result : nodes;
}

// The order without the moved paths, the new paths put where `index` (a place in the old order)
// falls among the items that stayed.
export function placeInOrder(order: string[], moved: string[], newPaths: string[], index: number): string[] {
  const leaving = new Set(moved);
  const end = Math.min(Math.max(index, 0), order.length);
  let at = 0;
  for (let i = 0; i < end; i += 1) if (!leaving.has(order[i])) at += 1;
  const staying = order.filter((path) => !leaving.has(path));
  return [...staying.slice(0, at), ...newPaths, ...staying.slice(at)];
}

// Only the folders of the order, when folders alone were moved into an order that held folders
// alone; else the order as it is.
export function foldersOnlyOrder(
  order: string[],
  isFolder: (path: string) => boolean,
  moved: string[],
  previous?: string[],
): string[] {
  const foldersOnly = moved.length > 0 && moved.every(isFolder) && (previous ?? []).every(isFolder);
  return foldersOnly ? order.filter(isFolder) : order;
}

export function moveInOrder(order: OrderMap, from: string, to: string): OrderMap {
  const result: OrderMap = {};
  for (const [key, list] of Object.entries(order)) {
    if (isAtOrInside(key, from)) {
      result[movedUnder(key, from, to)] = list.map((p) => (isAtOrInside(p, from) ? movedUnder(p, from, to) : p));
    } else if (!Object.hasOwn(result, key)) {
      result[key] = list.filter((p) => p !== from);
    }
  }
  return result;
}

export function renameInOrder(order: OrderMap, from: string, to: string): OrderMap {
  const rename = (p: string) => (isAtOrInside(p, from) ? movedUnder(p, from, to) : p);
  const result: OrderMap = {};
  for (const [key, list] of Object.entries(order)) result[rename(key)] = list.map(rename);
  return result;
}

export function removeFromOrder(order: OrderMap, path: string): OrderMap {
  const result: OrderMap = {};
  for (const [key, list] of Object.entries(order)) {
    if (!isAtOrInside(key, path)) result[key] = list.filter((p) => !isAtOrInside(p, path));
  }
  return result;
}

// The folders whose children are loaded, shallowest first.
export function loadedFolders(tree: TreeNode[]): string[] {
  const paths: string[] = [];
  let level = tree;
  while (level.length > 0) {
    const next: TreeNode[] = [];
    for (const node of level) {
      if (!node.isDir || !node.childrenLoaded) continue;
      paths.push(node.path);
      next.push(...(node.children ?? []));
    }
    level = next;
  }
  return paths;
}

const bothEmpty = (a: unknown, b: unknown) => Array.isArray(a) && Array.isArray(b) && a.length === 0 && b.length === 0;

/**
 * Whether two listed nodes say the same: each field the same value, children the same array (a
 * folder not listed yet comes with an empty one each time).
 */
function sameNode(a: TreeNode, b: TreeNode): boolean {
  if (a === b) return true;
  const keys = Object.keys(a) as (keyof TreeNode)[];
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.hasOwn(b, key) && (a[key] === b[key] || bothEmpty(a[key], b[key])));
}

/**
 * Whether two trees list the same but for edit times (`modified`), which only order the files of a
 * folder sorted by them: a note saved in place changes nothing else.
 */
export function sameButEditTimes(a: TreeNode, b: TreeNode): boolean {
  if (a === b) return true;
  const [one, other] = [a as unknown as Record<string, unknown>, b as unknown as Record<string, unknown>];
  const keys = Object.keys(one);
  if (keys.length !== Object.keys(other).length) return false;
  return keys.every((key) => {
    if (!Object.hasOwn(other, key)) return false;
    const [x, y] = [one[key], other[key]];
    if (key === "modified" || x === y || bothEmpty(x, y)) return true;
    return (
      key === "children" &&
      Array.isArray(x) &&
      Array.isArray(y) &&
      x.length === y.length &&
      x.every((child, i) => sameButEditTimes(child as TreeNode, y[i] as TreeNode))
    );
  });
}

// A fresh listing with each node that says what the old one said replaced by the old one, and the
// old list itself when nothing changed: a listing read again after a change elsewhere (a note
// saved in place, whose folder lists as before) changes nothing that reads the tree.
export function keepUnchanged(oldChildren: TreeNode[], newChildren: TreeNode[]): TreeNode[] {
  const before = new Map(oldChildren.map((node) => [node.path, node]));
  let changed = oldChildren.length !== newChildren.length;
  const kept = newChildren.map((node, i) => {
    const old = before.get(node.path);
    if (old === undefined || !sameNode(old, node)) {
      changed = true;
      return node;
    }
    if (oldChildren[i] !== old) changed = true;
    return old;
  });
  return changed ? kept : oldChildren;
}

export function findFolder(tree: TreeNode[], path: string): TreeNode | undefined {
  let level = tree;
  for (;;) {
    const exact = level.find((node) => node.path === path);
    if (exact) return exact;
    const way = level.find((node) => node.isDir && path.startsWith(`${node.path}/`));
    if (!way?.children) return undefined;
    level = way.children;
  }
}

// The folders to list again after these changes; none when the whole tree must be listed again.
export function changedFolders(changes: FileChange[]): Set<string> | undefined {
  const folders = new Set<string>();
  for (const change of changes) {
    if (change.kind === "tree") return undefined;
    folders.add(parentOf(change.path));
  }
  return folders;
}

export function withChildren(tree: TreeNode[], folderPath: string, children: TreeNode[]): TreeNode[] {
  if (folderPath === "") return children;
  return tree.map((node) => {
    if (!node.isDir) return node;
    if (node.path === folderPath) return { ...node, children, childrenLoaded: true };
    if (folderPath.startsWith(`${node.path}/`) && node.children) {
      return { ...node, children: withChildren(node.children, folderPath, children) };
    }
    return node;
  });
}

const byTitleThenPath = (a: TitleEntry, b: TitleEntry) =>
  a.title < b.title ? -1 : a.title > b.title ? 1 : a.path < b.path ? -1 : a.path > b.path ? 1 : 0;

/** Where `entry` goes in `sorted` (by title, then path): the first place whose entry sorts after it. */
function placeOf(sorted: TitleEntry[], entry: TitleEntry): number {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (byTitleThenPath(sorted[mid], entry) <= 0) low = mid + 1;
    else high = mid;
  }
  return low;
}

// Titles after a change (the list is sorted by title, then path); the very same list when nothing
// changed, so a view can skip its work. A save while typing changes no title, so that case reads
// the list once without copying it; otherwise the few changed entries are taken out and put back
// in their places, not the whole list sorted again.
export function mergeTitles(titles: TitleEntry[], updated: TitleEntry[], removed: string[]): TitleEntry[] {
  const gone = new Set(removed);
  // The entries to put in: new ones, and listed ones whose title or id changed.
  const incoming = new Map<string, TitleEntry>();
  for (const entry of updated) if (!gone.has(entry.path)) incoming.set(entry.path, entry);
  if (gone.size === 0 && incoming.size === 0) return titles;
  let dropped = false;
  for (const entry of titles) {
    if (gone.size > 0 && gone.has(entry.path)) dropped = true;
    const next = incoming.get(entry.path);
    if (next && next.id === entry.id && next.title === entry.title) {
      incoming.delete(entry.path);
      if (gone.size === 0 && incoming.size === 0) return titles;
    }
  }
  if (!dropped && incoming.size === 0) return titles;
  const merged = titles.filter((entry) => !(gone.size > 0 && gone.has(entry.path)) && !incoming.has(entry.path));
  for (const entry of incoming.values()) merged.splice(placeOf(merged, entry), 0, entry);
  return merged;
}

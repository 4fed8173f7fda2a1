// The order the file tree shows a folder's children in: folders first by name, then files by the
// folder's sort mode, then the folder's manual (drag-and-drop) order on top. Sorted lists are
// cached by the identity of the children array, so a change to one folder sorts only that folder.
import type { OrderMap } from "./itemColours";
import type { TreeNode } from "./treeOrder";

export type TreeSortMode = "name" | "added" | "recent";

/** The sort modes with their words. */
export const treeSortModes: readonly { id: TreeSortMode; label: string; short: string; hint: string }[] = [
  { id: "name", label: "Name (A–Z)", short: "A–Z", hint: "Alphabetical" },
  { id: "added", label: "Date added", short: "Date added", hint: "Newest first, by when each note was added" },
  { id: "recent", label: "Recently modified", short: "Modified", hint: "Newest edits first" },
];

export const isTreeSortMode = (value: unknown): value is TreeSortMode =>
  value === "name" || value === "added" || value === "recent";

// One collator for the page, made at its first use or at the first idle moment of the start
// (`prepareNameOrder`): making it costs tens of ms, which the page's first script run need not pay.
let collator: Intl.Collator | null = null;
const names = () => (collator ??= new Intl.Collator("en", { numeric: true, sensitivity: "base" }));
const plain = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Makes the name order's collator now, ahead of the tree's first sort. */
export function prepareNameOrder(): void {
  names();
}

/** Two names in the tree's name order: numbers compared as numbers and case ignored; ties by code points. */
export const compareNames = (a: string, b: string) => names().compare(a, b) || plain(a, b);

/** A file's stem and extension; a name whose only dot is its first character has no extension. */
function split(name: string): [string, string] {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? [name.slice(0, dot), name.slice(dot + 1)] : [name, ""];
}

/** Name order: stems, then extensions, numbers compared as numbers and case ignored; ties by code points. */
function compareByName(a: TreeNode, b: TreeNode): number {
  const [stemA, extA] = split(a.name);
  const [stemB, extB] = split(b.name);
  const order = names();
  return (
    order.compare(stemA, stemB) ||
    order.compare(extA, extB) ||
    plain(stemA, stemB) ||
    plain(extA, extB) ||
    plain(a.path, b.path)
  );
}

/** What a sort needs besides the nodes. */
export interface SortInputs {
  /** The folder's mode: its override, else the channel's. */
  mode: TreeSortMode;
  order: OrderMap;
  /** When the note was added (ms), when known. */
  addedAt(path: string): number | undefined;
  /** When the file was last modified (ms). */
  modified(node: TreeNode): number | undefined;
}

/** The children of `folder` in the order the tree shows them. */
export function sortChildren(nodes: readonly TreeNode[], folder: string, inputs: SortInputs): TreeNode[] {
  const folders = nodes.filter((n) => n.isDir).sort(compareByName);
  const files = nodes.filter((n) => !n.isDir);
  if (inputs.mode === "added") {
    // Unknown added times come first; then newest first.
    const at = (n: TreeNode) => inputs.addedAt(n.path) ?? Number.POSITIVE_INFINITY;
    files.sort((a, b) => at(b) - at(a) || compareByName(a, b));
  } else if (inputs.mode === "recent") {
    const at = (n: TreeNode) => inputs.modified(n) ?? 0;
    files.sort((a, b) => at(b) - at(a) || compareByName(a, b));
  } else {
    files.sort(compareByName);
  }
  const sorted = [...folders, ...files];
  const manual = Object.hasOwn(inputs.order, folder) ? inputs.order[folder] : undefined;
  if (!Array.isArray(manual) || manual.length === 0) return sorted;
  const rank = new Map<string, number>();
  manual.forEach((path, i) => rank.has(path) || rank.set(path, i));
  const listed = sorted.filter((n) => rank.has(n.path)).sort((a, b) => rank.get(a.path)! - rank.get(b.path)!);
  return [...listed, ...sorted.filter((n) => !rank.has(n.path))];
}

/**
 * A sorter over a whole tree that reuses a folder's sorted children while that folder's children,
 * the inputs' version and the folder's mode stay the same.
 */
export function treeSorter() {
  const cache = new WeakMap<readonly TreeNode[], { stamp: string; sorted: TreeNode[]; result: TreeNode[] }>();
  const sortLevel = (
    nodes: readonly TreeNode[],
    folder: string,
    modeOf: (folder: string) => TreeSortMode,
    inputs: Omit<SortInputs, "mode">,
    version: string,
  ): TreeNode[] => {
    const mode = modeOf(folder);
    const stamp = `${version}|${mode}`;
    const hit = cache.get(nodes);
    const fresh = hit === undefined || hit.stamp !== stamp;
    const level = fresh ? sortChildren(nodes, folder, { ...inputs, mode }) : hit.sorted;
    const result = level.map((node, i) => {
      if (!node.isDir || node.children === undefined) return node;
      const children = sortLevel(node.children, node.path, modeOf, inputs, version);
      const before = fresh ? undefined : hit.result[i];
      return before !== undefined && before.children === children ? before : { ...node, children };
    });
    // The same array again when nothing below changed, so views can skip their work.
    if (!fresh && result.every((node, i) => node === hit.result[i])) return hit.result;
    cache.set(nodes, { stamp, sorted: level, result });
    return result;
  };
  return sortLevel;
}

/**
 * The channel's tree as a reconcile pass reads it: `list_tree`'s answer made into folders (shallow
 * first), text notes, held notes and their last writes, and each read tree's notes by path key.
 * Calls only the file types and `pathKey`; every step of the pass reads its tree through here.
 */
import type { TreeEntry } from "../native/commands";
import { fileKindOf, type FileTypeList } from "../native/fileTypes";
import { pathKey } from "./pathKey";

/** The channel's tree as one pass reads it. */
export interface PassTree {
  /** Folder paths, shallow first. */
  folders: string[];
  /** Text notes that may sync. */
  notes: string[];
  /** Text notes held back (not text, unknown or too large): never registered. */
  held: Set<string>;
  /** Last write of each text note (ms since 1970). */
  modified: Map<string, number>;
}

/** The pass stopped on a tree that was not read whole. */
export class PartialTreeError extends Error {
  override name = "PartialTreeError";
}

/** How many names a path has: a folder's level in the tree. */
export const depth = (path: string) => path.split("/").length;

/** Each read tree's notes by key (the last of a key's spellings), made once: a pass asks for them several times. */
const keysOfTrees = new WeakMap<PassTree, { byKey: ReadonlyMap<string, string>; exact: ReadonlySet<string> }>();
/** The read tree's notes by key and its exact spellings. */
export const treeKeys = (tree: PassTree) => {
  let keys = keysOfTrees.get(tree);
  if (keys === undefined) {
    const byKey = new Map<string, string>();
    for (const path of tree.notes) byKey.set(pathKey(path), path);
    keysOfTrees.set(tree, (keys = { byKey, exact: new Set(tree.notes) }));
  }
  return keys;
};
/** The read tree's notes by key. */
export const noteKeysOf = (tree: PassTree): ReadonlyMap<string, string> => treeKeys(tree).byKey;
/**
 * The disk's file of a server path: the path itself when a file is there as written, else the
 * file of its key. A disk that tells letter case apart can hold both `Case.md` and `case.md`,
 * and each is the file of its own name only.
 */
export const diskPathOf = (tree: PassTree, relPath: string): string | undefined => spelledAs(treeKeys(tree), relPath);
export const spelledAs = (
  disk: { byKey: ReadonlyMap<string, string>; exact: ReadonlySet<string> },
  path: string,
): string | undefined => (disk.exact.has(path) ? path : disk.byKey.get(pathKey(path)));
/** The pass's view of `list_tree`'s answer: folders shallow first, text notes and held notes. */
export function passTree(answer: TreeEntry | TreeEntry[], fileTypes: FileTypeList): PassTree {
  const root: TreeEntry = Array.isArray(answer) ? { name: "", path: "", children: answer } : answer;
  const held = new Set((root.held as string[] | undefined) ?? []);
  const tree: PassTree = { folders: [], notes: [], held, modified: new Map() };
  const stack = [...((root.children as TreeEntry[] | undefined) ?? [])];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (node.isDir === true) {
      if (node.childrenLoaded === false) {
        throw new PartialTreeError(`[registry] partial tree at "${node.path}"; refusing to reconcile`);
      }
      tree.folders.push(node.path);
      stack.push(...(node.children ?? []));
    } else if (fileKindOf(fileTypes, node.path) === "text") {
      if (node.textState === "unknown" || node.textState === "tooLarge") tree.held.add(node.path);
      tree.notes.push(node.path);
      tree.modified.set(node.path, typeof node.modified === "number" ? node.modified : 0);
    }
  }
  tree.folders.sort((a, b) => depth(a) - depth(b) || (a < b ? -1 : 1));
  return tree;
}

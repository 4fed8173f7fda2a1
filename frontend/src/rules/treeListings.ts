/**
 * Folder listings put into the file tree in the order they were asked for. The host answers
 * listings on several threads, so the answer to an earlier listing of a folder can land after a
 * later one: each folder's children remember the turn of the listing they stand for (by the
 * identity of their array, which a listing that changes nothing keeps), and an answer asked before
 * that turn is dropped, so the disk's last state wins. A folder a later listing of its parent tells
 * empty is empty from that turn; one it tells holding entries, where an earlier listing found it
 * empty, is no longer loaded (its view asks again).
 *
 * Plain values on the page's one thread; no locks.
 */
import { findFolder, keepUnchanged, type TreeNode } from "./treeOrder";

export interface TreeListings {
  /** The turn of a listing about to be asked for: taken just before asking the host. */
  ask(): number;
  /**
   * `tree` (the top's children) with the listing `kids` of `folder`, asked at `turn`, in place.
   * `tree` itself when the listing changes nothing, the folder is no longer in the tree, or the
   * tree shows a listing of it asked later.
   */
  put(tree: TreeNode[], folder: string, kids: TreeNode[], turn: number): TreeNode[];
}

export function treeListings(): TreeListings {
  let asked = 0;
  const turns = new WeakMap<readonly TreeNode[], number>();
  const turnOf = (children: readonly TreeNode[] | undefined) =>
    children === undefined ? 0 : (turns.get(children) ?? 0);
  const mark = (children: readonly TreeNode[] | undefined, turn: number) => {
    if (children !== undefined && turnOf(children) < turn) turns.set(children, turn);
  };

  /** The listing merged over the folder's children now: each loaded subfolder keeps what it holds unless this listing is the later word. */
  function merge(old: TreeNode[], kids: TreeNode[], turn: number): TreeNode[] {
    const loaded = new Map<string, TreeNode>();
    for (const node of old) if (node.isDir && node.childrenLoaded) loaded.set(node.path, node);
    const listedHere = new Set<string>();
    const merged = kids.map((node) => {
      if (!node.isDir) return node;
      const now = loaded.get(node.path);
      const later = now !== undefined && turnOf(now.children) > turn;
      const keep = now !== undefined && (node.childrenLoaded ? later : later || (now.children?.length ?? 0) > 0);
      if (keep) return { ...node, children: now.children, childrenLoaded: true };
      if (node.childrenLoaded) listedHere.add(node.path);
      return node;
    });
    const next = keepUnchanged(old, merged);
    for (const node of next) if (listedHere.has(node.path)) mark(node.children, turn);
    return next;
  }

  /** `tree` with `folder`'s children replaced; each folder on the way keeps its turn. */
  function place(tree: TreeNode[], folder: string, children: TreeNode[]): TreeNode[] {
    if (folder === "") return children;
    const placed = tree.map((node) => {
      if (!node.isDir) return node;
      if (node.path === folder) return { ...node, children, childrenLoaded: true };
      if (node.children && folder.startsWith(`${node.path}/`)) {
        const below = place(node.children, folder, children);
        return below === node.children ? node : { ...node, children: below };
      }
      return node;
    });
    mark(placed, turnOf(tree));
    return placed;
  }

  return {
    ask: () => ++asked,
    put(tree, folder, kids, turn) {
      let old = tree;
      if (folder !== "") {
        const node = findFolder(tree, folder);
        if (node === undefined || !node.isDir) return tree;
        if (node.childrenLoaded && turnOf(node.children) > turn) return tree;
        old = node.childrenLoaded ? (node.children ?? []) : [];
      } else if (turnOf(tree) > turn) return tree;
      const next = merge(old, kids, turn);
      mark(next, turn);
      if (folder !== "") {
        const node = findFolder(tree, folder)!;
        if (node.childrenLoaded && next === node.children) return tree;
      } else if (next === tree) return tree;
      return place(tree, folder, next);
    },
  };
}

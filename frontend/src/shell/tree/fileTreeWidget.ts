/**
 * What the file tree asks of react-arborist's tree beyond its props: opening the folders down to a
 * row, keeping folders open across a rename or move, a folder's shown children, and the patches
 * that keep the keyboard and a rename field where the person left them. Calls only the tree's own
 * API and the path helpers; the tree's modules call it.
 */
import type { NodeApi, TreeApi } from "react-arborist";
import type { TreeNode } from "../../rules/treeOrder";
import { movedPath } from "../../store/pathsMoved";
import { isAtOrBelow } from "./fileTreeOps";

/** The tree's handle, as react-arborist's ref gives it. */
export type TreeHandle = { current: TreeApi<TreeNode> | undefined };

const ancestorsOf = (path: string) => {
  const parts = path.split("/");
  return parts.slice(0, -1).map((_, i) => parts.slice(0, i + 1).join("/"));
};

/**
 * Opens the folders down to `path`, listing those not listed yet, and answers its node once the
 * tree has it among its rows; null when it does not come within 30 frames or `live()` turns false.
 */
export async function openTheWayTo(
  api: TreeHandle,
  loadChildren: (folder: string) => Promise<unknown>,
  path: string,
  live: () => boolean,
): Promise<NodeApi<TreeNode> | null> {
  const parents = ancestorsOf(path);
  for (const folder of parents) {
    const node = api.current?.get(folder);
    if (node === undefined || node === null || !node.data.childrenLoaded) await loadChildren(folder);
  }
  for (let frame = 0; frame < 30 && live(); frame++) {
    // Closed folders hide their children from the list: open the way down as it appears.
    for (const folder of parents) api.current?.open(folder);
    const node = api.current?.get(path);
    if (node !== undefined && node !== null) return node;
    await new Promise((resolve) => requestAnimationFrame(resolve));
  }
  return null;
}

/**
 * A folder that was open when it was renamed or moved shows open at its new path, with the folders
 * in it that were open. Drawn closed, it would open by itself a moment later, as the open note inside
 * it is shown again, and a click on it meanwhile would shut it.
 */
export function keepFoldersOpen(tree: TreeApi<TreeNode> | undefined, landed: readonly { from: string; to: string }[]) {
  if (tree === undefined) return;
  const open = Object.entries(tree.state.nodes.open.unfiltered).flatMap(([id, isOpen]) => (isOpen ? [id] : []));
  for (const { from, to } of landed)
    for (const id of open) if (isAtOrBelow(id, from)) tree.open(movedPath(id, from, to));
}

/** The children the tree shows of `folder` ("" for the top), in their shown order. */
export function visibleChildren(api: TreeApi<TreeNode> | undefined, folder: string): TreeNode[] {
  if (api === undefined) return [];
  const parent = folder === "" ? api.root : api.get(folder);
  return (parent?.children ?? []).map((n) => n.data);
}

const guarded = new WeakSet<TreeApi<TreeNode>>();

/**
 * The tree hands the keyboard back to its focused row a task after a rename field closes: by then
 * a person who clicked into the note's text (or anywhere outside the tree) keeps it there. Only a
 * keyboard still in the tree, or fallen to the page, is taken back.
 */
export function handBackOnlyToTree(tree: TreeApi<TreeNode>, wrap: { current: HTMLElement | null }) {
  if (guarded.has(tree)) return;
  guarded.add(tree);
  const handBack = tree.onFocus.bind(tree);
  tree.onFocus = () => {
    const at = document.activeElement;
    if (at === null || at === document.body || (wrap.current?.contains(at) ?? false)) handBack();
  };
}

/**
 * Lets the tree's next hand-back of the keyboard (a closing rename field gives it to the focused
 * row) pass without moving it, for a person who has gone on elsewhere.
 */
export function skipHandBack(tree: TreeApi<TreeNode> | undefined) {
  if (tree === undefined) return;
  const handBack = tree.onFocus;
  tree.onFocus = () => void (tree.onFocus = handBack);
}

/**
 * Opens the rename field of the row at `path`, the row taking the tree's keyboard with it: the
 * field closing without a rename (Escape, a name refused) hands the keyboard back to that row, not
 * to the row the tree had focused before (the open note's, for a field opened from the menu).
 */
export function editRow(tree: TreeApi<TreeNode> | undefined, path: string): void {
  tree?.focus(path, { scroll: false });
  void tree?.get(path)?.edit();
}

/** Whether a rename field other than `id`'s is open in the tree. */
export function otherFieldOpen(tree: TreeApi<TreeNode> | undefined, id: string): boolean {
  const open = tree?.state.nodes.edit.id ?? null;
  return open !== null && open !== id;
}

const ownFieldOnly = new WeakSet<TreeApi<TreeNode>>();

/**
 * A rename's end closes its own field only: the tree closes whichever field is open once a rename's
 * handler returns, so a field opened on another row with F2 while a rename ran closed under the
 * person's keys, and the name they typed was never submitted.
 */
export function closeOnlyOwnField(tree: TreeApi<TreeNode>, rowLeft: (id: string, typed: string) => void) {
  if (ownFieldOnly.has(tree)) return;
  ownFieldOnly.add(tree);
  tree.submit = async (identity, value) => {
    const id = tree.identifyNull(identity);
    if (id === null) return;
    const node = tree.get(id);
    // A field whose row is no longer drawn submits as it goes (its blur): there is no row to rename.
    if (node !== null) await tree.props.onRename?.({ id, name: value, node });
    else rowLeft(id, value);
    if (!otherFieldOpen(tree, id)) tree.reset();
  };
}

/**
 * The changes the file tree makes to the channel on screen: new notes and folders, imports, renames
 * (with the links to a note kept on this computer), moves to a drop place with the manual order,
 * deletes and exports; each goes through the channel's registry while sync is on, and the tabs, the
 * open note and the tree follow what landed. Calls the tree's operations on disk, the store and the
 * notices; the tree's menus, fields and drags call it.
 */
import { notify } from "../../bridge/notices";
import {
  foldersOnlyOrder,
  moveInOrder,
  placeInOrder,
  removeFromOrder,
  renameInOrder,
  type TreeNode,
} from "../../rules/treeOrder";
import type { VaultGuard } from "../../native/guard";
import { renameWithLinks } from "../../store/keptLinks";
import type { ChannelRegistry } from "../../store/syncParts";
import { importDropped } from "./droppedFiles";
import {
  baseName,
  deleteItem,
  exportItem,
  isAtOrBelow,
  joinPath,
  makeNewFolder,
  parentOf,
  pathProblem,
  renamedName,
  runMoves,
  type DropTarget,
  type MoveOutcome,
} from "./fileTreeOps";
import { makeNoteTakingKeys } from "../keys/keysAhead";
import type { useAppStore } from "../common/storeContext";
import { keepFoldersOpen, visibleChildren, type TreeHandle } from "./fileTreeWidget";

interface ChangesInputs {
  store: ReturnType<typeof useAppStore>;
  api: TreeHandle;
  /** The channel the changes are made in. */
  guard: VaultGuard;
  /** Whether the channel's top level is locked. */
  frozen: boolean;
  /** The registry, once a sync that is starting has started. */
  registryForChange(): Promise<ChannelRegistry | null>;
  fail(what: string, toast: string): (error: unknown) => void;
  /** The shown row that takes a removed row's place, or null when none is left. */
  rowAfter(path: string): string | null;
  /** A delete is done: the keyboard goes to `after` (null: nowhere) in place of `gone`. */
  deleted(after: string | null, gone: string): void;
}

/** The tree's changes, made afresh at each render of the tree. */
export function treeChanges(inputs: ChangesInputs) {
  const { store, api, guard, frozen, registryForChange, fail, rowAfter, deleted } = inputs;
  const newNote = (folder: string) => {
    void makeNoteTakingKeys(store, folder).catch(fail("new note failed", "Couldn't make the note"));
  };

  const newFolder = async (folder: string) => {
    if (folder === "" && frozen) {
      notify("This channel's top level is locked. Create this inside a folder instead.", "error");
      return;
    }
    const problem = pathProblem(folder);
    if (problem !== undefined) return void notify(problem, "error");
    const path = await makeNewFolder(folder, guard);
    if (path === null) return;
    const keyboardAt = document.activeElement;
    const sync = await registryForChange();
    await sync?.registerFolder?.(path).catch((e) => console.warn("[sync] registerFolder failed", e));
    await store.getState().refreshTree([folder]);
    // The wait for a synced channel's start can be long: a person who went on to type elsewhere
    // meanwhile keeps the keyboard, and the folder is shown without its name field.
    store.getState().requestReveal(path, { edit: !wentElsewhere(keyboardAt) });
  };

  /** Imports into `folder`; answers what was imported, or null when it failed. */
  const importInto = async (folder: string, sources: string[] | null, what: string) => {
    if (sources === null || sources.length === 0) return null;
    try {
      const { imported, words } = await importDropped(folder, sources, guard);
      await store.getState().refreshTree([folder]);
      const sync = await registryForChange();
      for (const path of imported.filter((p) => /\.md$/i.test(p))) {
        await sync
          ?.registerNote(path, baseName(path).replace(/\.md$/i, ""), null)
          .catch((e) => console.warn("[import] registerNote failed", e));
      }
      notify(words, "neutral");
      return imported;
    } catch (error) {
      fail(what, "Import failed")(error);
      return null;
    }
  };

  /**
   * Makes the tabs and the open note follow the items moved, as soon as they have: a tab left at a
   * path with no file is dropped by the tabs' follower of files gone from disk.
   */
  const followMoves = (landed: readonly { from: string; to: string }[]) => {
    for (const move of landed) store.getState().remapTabs(move.from, move.to);
    keepFoldersOpen(api.current, landed);
  };

  /** Once items were renamed or moved and their tabs followed them, reopens the open note moved and shows them. */
  const afterMoves = async (landed: { from: string; to: string }[], folders: string[]) => {
    for (const move of landed) {
      const { openNote, openingNotePath } = store.getState();
      const open = openNote?.path;
      // A note the person asked for meanwhile is theirs: reopening the moved one would overtake it.
      if (openingNotePath !== null && openingNotePath !== open) continue;
      if (open !== undefined && isAtOrBelow(open, move.to)) void store.getState().openNoteByPath(open);
    }
    await store.getState().refreshTree([...new Set(folders)]);
    await store.getState().refreshTitles();
  };

  /** Renames an item; answers its new path once it landed, else nothing. */
  const rename = async (node: TreeNode, typed: string): Promise<string | undefined> => {
    const name = renamedName(node, typed);
    if (name === null) return;
    const problem = pathProblem(name);
    if (problem !== undefined) return void notify(problem, "error");
    const to = joinPath(parentOf(node.path), name);
    const sync = await registryForChange();
    let outcome: MoveOutcome = { landed: [], refused: [] };
    const move = async () => {
      outcome = await runMoves([{ from: node.path, to }], sync, guard);
      // Before the rewrite of the links, which may take a while: a note opened meanwhile would
      // leave the renamed note's tab at a path with no file.
      followMoves(outcome.landed);
      return outcome.landed.length > 0;
    };
    // In a channel kept on this computer the links to a renamed note are rewritten with it.
    const kept = sync === null && !node.isDir && store.getState().openFolderIsSynced === false;
    await (kept ? renameWithLinks(node.path, to, guard, move, store.getState().vault?.path) : move());
    if (outcome.notice !== undefined) notify(outcome.notice, "error");
    if (outcome.landed.length === 0) {
      console.warn("rename failed", outcome.notice);
      return;
    }
    const state = store.getState();
    state.setItemOrder(renameInOrder(state.itemOrder, node.path, to));
    await afterMoves(outcome.landed, [parentOf(node.path)]);
    return to;
  };

  const moveTo = async (paths: string[], target: DropTarget) => {
    if (target === null) return;
    const folder = target.folder;
    if (folder === "" && frozen && paths.some((p) => parentOf(p) !== "")) {
      notify("This channel's top level is locked. Drop this inside a folder.", "error");
      return;
    }
    const moves = paths.map((from) => ({ from, to: joinPath(folder, baseName(from)) }));
    for (const move of moves) {
      const problem = pathProblem(move.to);
      if (problem !== undefined) return void notify(problem, "error");
    }
    // The manual order first: the destination's visible children with the moved items at the drop index.
    const state = store.getState();
    const before = state.itemOrder;
    let next = before;
    for (const move of moves) if (move.from !== move.to) next = moveInOrder(next, move.from, move.to);
    const visible = visibleChildren(api.current, folder).map((n) => n.path);
    const index =
      target.kind === "into"
        ? visible.length
        : target.before !== null
          ? visible.indexOf(target.before)
          : visible.indexOf(target.after!) + 1;
    const isFolder = (path: string) => api.current?.get(path)?.data.isDir ?? moves.some((m) => m.to === path);
    const placed = foldersOnlyOrder(
      placeInOrder(
        visible,
        paths,
        moves.map((m) => m.to),
        index,
      ),
      isFolder,
      moves.map((m) => m.to),
      before[folder],
    );
    state.setItemOrder({ ...next, [folder]: placed });
    const real = moves.filter((m) => m.from !== m.to);
    if (real.length === 0) return;
    const outcome = await runMoves(real, await registryForChange(), guard);
    followMoves(outcome.landed);
    if (outcome.notice !== undefined) notify(outcome.notice, "error");
    if (outcome.refused.length > 0 && outcome.landed.length === 0) store.getState().setItemOrder(before);
    await afterMoves(outcome.landed, [folder, ...real.map((m) => parentOf(m.from))]);
  };

  /** Deletes `node`, then hands the keyboard on through `deleted` (the row after it, or null). */
  const confirmDelete = async (node: TreeNode, onCopied?: (copied: number, total: number) => void) => {
    const state = store.getState();
    const after = rowAfter(node.path);
    await deleteItem(node, await registryForChange(), guard, undefined, onCopied);
    deleted(after, node.path);
    state.setItemOrder(removeFromOrder(store.getState().itemOrder, node.path));
    state.pruneTabs([node.path]);
    const open = store.getState().openNote?.path;
    if (open !== undefined && isAtOrBelow(open, node.path)) store.getState().closeNote();
    await store.getState().refreshTree([parentOf(node.path)]);
    await store.getState().refreshTitles();
  };

  const exportNode = (node: TreeNode) =>
    void exportItem(node, guard).then(
      (done) => done && notify(`Exported ${node.name}`, "neutral"),
      fail("export failed", "Export failed"),
    );

  return { newNote, newFolder, importInto, rename, moveTo, confirmDelete, exportNode };
}

/** The keyboard has left `before` for a place outside the tree (the note's text, another field). */
function wentElsewhere(before: Element | null): boolean {
  const now = document.activeElement;
  return now !== before && now !== null && now !== document.body && now.closest('[role="tree"]') === null;
}

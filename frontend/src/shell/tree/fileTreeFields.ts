/**
 * The file tree's rename fields: a field's submit runs the rename it is given once (its blur while
 * the rename runs submits again), hands the keyboard back only to a person who pressed nothing
 * since, follows its row when the row moves with a rename made elsewhere, and closes with a line
 * when its row leaves the tree. Calls the tree widget's helpers, the row's field drafts and the
 * notices; the tree hands it the rename itself.
 */
import { useEffect, useRef } from "react";
import type { NodeApi } from "react-arborist";
import { notify } from "../../bridge/notices";
import { findFolder, type TreeNode } from "../../rules/treeOrder";
import { movedPath, onPathsMoved } from "../../store/pathsMoved";
import { focusTreeIfLost } from "../keys/focusHold";
import { holdingTyping } from "../../editor/properties/typedAhead";
import { carryField, typedInField, type FieldDraft } from "./FileTreeRow";
import { isAtOrBelow, parentOf } from "./fileTreeOps";
import { personInputs } from "../keys/personInputs";
import type { useAppStore } from "../common/storeContext";
import { openTheWayTo, otherFieldOpen, skipHandBack, type TreeHandle } from "./fileTreeWidget";

/** How long a rename field whose row left the tree waits for a move that tells where the row went. */
const LATE_MOVE_MS = 3_000;

/** The line for a rename field closed as its row left the tree (`folderLeft`: with its folder). */
const notRenamed = (typed: string, folderLeft: boolean) =>
  `Not renamed to "${typed}": ${folderLeft ? "its folder was renamed or moved" : "it was renamed, moved or deleted"} meanwhile`;

interface FieldsInputs {
  api: TreeHandle;
  store: ReturnType<typeof useAppStore>;
  /** Renames an item; answers its new path once it landed, else nothing. */
  rename(node: TreeNode, typed: string): Promise<string | undefined>;
  /** A failure's handler that logs `what` and shows `toast`. */
  fail(what: string, toast: string): (error: unknown) => void;
}

/** The tree's rename fields; `onRename` is the tree's handler, `fieldLeft` its row-gone submit. */
export function useRenameFields({ api, store, rename, fail }: FieldsInputs) {
  // The paths whose rename runs now.
  const renaming = useRef(new Set<string>());
  // The rename field submitted last, until its rename's end has handed the keyboard on.
  const submitted = useRef<string | null>(null);
  // A rename field open on a row that moves with a rename of the row or its folder made elsewhere
  // (the person's own rename of the folder landing, a teammate's, a file followed on disk) follows
  // the row to its new path with what was typed. One whose row leaves the tree first waits a while
  // for such a move (the open note's follower of renames on disk may find where its folder went
  // after the tree has listed it), then closes with a line that its rename was not made.
  const followed = useRef<{ from: string; to: string } | null>(null);
  const waiting = useRef<{ at: string; typed: FieldDraft; line: string; timer: number } | null>(null);
  const fieldBusy = (at: string) => renaming.current.has(at) || submitted.current === at;
  /**
   * Once a field that closed with its row gone has told its line, the keyboard, left on the page's
   * body meanwhile, goes to the row at `path` (where the row went, if known) when the tree shows
   * it, else to the tree, for the arrows and Enter to go on working. Anywhere else the person put
   * it, it stays, as it does while keys are held for a note's editor.
   */
  const keysAfterLine = (path: string) => {
    const at = document.activeElement;
    if (holdingTyping() || (at !== null && at !== document.body)) return;
    if (api.current?.get(path) != null) api.current.focus(path);
    else focusTreeIfLost();
  };
  const followField = (at: string, typed: FieldDraft, from: string, to: string) => {
    const next = movedPath(at, from, to);
    carryField({ ...typed, path: next });
    followed.current = { from: at, to: next };
    const still = () => followed.current?.to === next;
    // A folder on the way that cannot be listed (moved on again, say) is a row that did not come.
    void openTheWayTo(api, store.getState().loadChildren, next, still)
      .catch(() => null)
      .then((node) => {
        if (!still()) return;
        if (node === null) {
          followed.current = null;
          carryField(null);
          if (api.current?.state.nodes.edit.id === at) api.current.reset();
          notify(notRenamed(typed.value, from !== at), "error");
          // After the tree's own hand-back of the keyboard, a task after the field closed.
          window.setTimeout(() => keysAfterLine(next));
          return;
        }
        api.current?.edit(next);
        // Once the field is drawn on the new row, the old row's field is gone for good.
        requestAnimationFrame(() => {
          if (still()) followed.current = null;
        });
      });
  };
  useEffect(
    () =>
      onPathsMoved((from, to) => {
        const left = waiting.current;
        if (left !== null && isAtOrBelow(left.at, from)) {
          window.clearTimeout(left.timer);
          waiting.current = null;
          return followField(left.at, left.typed, from, to);
        }
        const at = api.current?.state.nodes.edit.id ?? null;
        if (at === null || !isAtOrBelow(at, from) || fieldBusy(at)) return;
        const typed = typedInField(at);
        if (typed !== null) followField(at, typed, from, to);
      }),
    [store],
  );

  /** The rename field of the row at `at` closes with the row gone (see `followed`). */
  const fieldLeft = (at: string, value: string) => {
    if (followed.current?.from === at) return void skipHandBack(api.current);
    const shown = [...(api.current?.props.data ?? [])];
    if (fieldBusy(at) || findFolder(shown, at) !== undefined) return;
    const folder = parentOf(at);
    const line = notRenamed(value, folder !== "" && findFolder(shown, folder) === undefined);
    const before = waiting.current;
    if (before !== null) {
      window.clearTimeout(before.timer);
      notify(before.line, "error");
    }
    const typed = typedInField(at) ?? { path: at, value, start: value.length, end: value.length };
    const timer = window.setTimeout(() => {
      waiting.current = null;
      notify(line, "error");
      keysAfterLine(at);
    }, LATE_MOVE_MS);
    waiting.current = { at, typed, line, timer };
    // The keyboard waits where it fell for the field to come back.
    skipHandBack(api.current);
  };

  /**
   * A rename while it runs marks its path, for the field's second submit to be taken as the same
   * rename.
   */
  const renameOnce = async (node: TreeNode, typed: string): Promise<string | undefined> => {
    renaming.current.add(node.path);
    try {
      return await rename(node, typed);
    } finally {
      renaming.current.delete(node.path);
    }
  };

  // The tree waits for the rename before it puts focus back, so the row keeps it under its new
  // name; a name that moved it into a folder opens the folders down to it first, so it is drawn.
  // The row takes the keyboard back only if the person has pressed nothing since: one who went
  // on to another row, a dialog or a note keeps the keyboard there, and F2 renames their row.
  const onRename = ({ node, name }: { node: NodeApi<TreeNode>; name: string }) => {
    const from = node.data.path;
    // The field left this row for the row's new path (see `followed`): nothing is renamed here.
    if (followed.current?.from === from) return void skipHandBack(api.current);
    // The field's blur while its rename runs submits it again: the running rename decides.
    if (renaming.current.has(from)) return void skipHandBack(api.current);
    submitted.current = from;
    const inputs = personInputs();
    return renameOnce(node.data, name)
      .then(async (to) => {
        // The rename is done: a folder on the way that can't be listed only leaves the row unshown.
        if (to !== undefined)
          await openTheWayTo(api, store.getState().loadChildren, to, () => true).catch((e) =>
            console.warn("[tree] could not open the way to the renamed row", e),
          );
        return to;
      })
      .catch((e: unknown) => void fail("rename failed", "Couldn't rename it")(e))
      .then((to) => {
        if (submitted.current === from) submitted.current = null;
        // Without a press since, the keyboard moved only by the page's own doing (the renamed
        // open note shown again); a dialog that came up meanwhile keeps it for its answer.
        const at = document.activeElement;
        const inDialog = at?.closest('[role="dialog"], [role="alertdialog"]') != null;
        const tree = api.current;
        // Another row's field opened meanwhile stays open with the keyboard: nothing is
        // handed back when this rename ends.
        if (otherFieldOpen(tree, from)) return;
        if (personInputs() !== inputs || inDialog) skipHandBack(tree);
        else if (to !== undefined) tree?.focus(to);
      });
  };

  return { fieldBusy, fieldLeft, followed, onRename };
}

/**
 * Closes the rename field whose row left the tree with the rows shown now (`data`): the tree counts
 * a field as open until it is submitted, and while it does it takes no key on its rows.
 */
export function useFieldsLeaveWithRows(api: TreeHandle, data: TreeNode[], fields: ReturnType<typeof useRenameFields>) {
  const { fieldBusy, fieldLeft, followed } = fields;
  // A field whose row left the tree with no blur of its own to tell it closes all the same.
  useEffect(() => {
    const tree = api.current;
    const at = tree?.state.nodes.edit.id ?? null;
    if (tree === undefined || at === null || fieldBusy(at) || followed.current?.from === at) return;
    if (findFolder(data, at) !== undefined) return;
    const typed = typedInField(at);
    tree.reset();
    if (typed !== null) fieldLeft(at, typed.value);
  }, [data]);
  // A rename field whose row left the tree (its rename landed and the tree was read again, or the
  // item went away on disk) is closed: the tree counts a field as open until it is submitted, and
  // while it does it takes no key on its rows (Delete, F2 and Enter were dropped).
  useEffect(() => {
    const tree = api.current;
    const editing = tree?.state.nodes.edit.id ?? null;
    if (tree !== undefined && editing !== null && tree.get(editing) === null) tree.dispatch({ type: "EDIT", id: null });
  }, [data]);
}

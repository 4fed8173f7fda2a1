/**
 * Where the keyboard goes when what had it in the file tree goes away: fallen to the page's body as
 * the channel shows, the last note closes or a focused row leaves the tree, it comes to the tree;
 * a tree that took it with no rows gives it to the first row once rows show. Keys held for a note's
 * editor always leave it where it is. Calls the focus helpers and reads the store.
 */
import { useEffect } from "react";
import type { TreeNode } from "../../rules/treeOrder";
import { holdingTyping } from "../../editor/properties/typedAhead";
import { focusTreeIfLost } from "../keys/focusHold";
import type { useAppStore } from "../common/storeContext";
import { TREE_FIRST_MS, treePainted } from "./treePainted";
import type { TreeHandle } from "./fileTreeWidget";

/**
 * The tree's rescue of a lost keyboard, once the tree shows; `handingOn` is true while a deleted
 * row's place is being given the keyboard, which the rescue leaves to it.
 */
export function useTreeKeepsKeyboard(
  treeShown: boolean,
  wrap: { current: HTMLElement | null },
  store: ReturnType<typeof useAppStore>,
  handingOn: { current: boolean },
) {
  // With no note open or opening, the keyboard fallen to the page's body comes to the tree: when
  // the channel shows (the start screen's tile that held it went away) and when the last note
  // closes (its tab or its editor went away). Not while keys are held for a note's editor (the
  // page reloaded itself, its note not open yet): the tree took those typed after it.
  useEffect(() => {
    if (!treeShown) return;
    let id = 0;
    // The editor may leave the page some frames after its note closed: looked at for 30 frames.
    const rescue = (frames = 30) => {
      cancelAnimationFrame(id);
      id = requestAnimationFrame(() => {
        const now = store.getState();
        if (now.openNote !== null || holdingTyping()) return;
        const moved = now.openingNotePath === null && focusTreeIfLost();
        if (!moved && frames > 1) rescue(frames - 1);
      });
    };
    // Looked for once the rows have been painted: focusing the tree lays the page out and draws
    // its rows again for the focused one, which held up the frame that first showed them.
    let live = true;
    void treePainted(TREE_FIRST_MS).then(() => live && rescue());
    const stop = store.subscribe((now, before) => {
      if (before.openNote !== null && now.openNote === null) rescue();
    });
    return () => {
      live = false;
      stop();
      cancelAnimationFrame(id);
    };
  }, [treeShown, store]);
  // A row that leaves the tree with the keyboard on it (the tree listed anew after a folder was
  // renamed on disk) drops the keyboard to the page's body: it comes to the tree instead, for the
  // arrows and Enter to go on working. Keys held for a note's editor leave it where it fell.
  useEffect(() => {
    const el = wrap.current;
    if (!treeShown || el === null) return;
    let id = 0;
    const left = (event: FocusEvent) => {
      const row = event.target;
      if (event.relatedTarget !== null || !(row instanceof HTMLElement) || !row.matches(".tree-row")) return;
      cancelAnimationFrame(id);
      id = requestAnimationFrame(() => {
        const at = document.activeElement;
        if (row.isConnected || !el.isConnected || holdingTyping() || handingOn.current) return;
        if (at !== null && at !== document.body) return;
        focusTreeIfLost();
      });
    };
    el.addEventListener("focusout", left);
    return () => {
      el.removeEventListener("focusout", left);
      cancelAnimationFrame(id);
    };
  }, [treeShown]);
}

/** Once rows show, the first takes the keyboard the tree held with none (`data`: the rows shown). */
export function useFirstRowTakesKeyboard(
  api: TreeHandle,
  wrap: { current: HTMLElement | null },
  data: readonly TreeNode[],
) {
  // A tree that took the keyboard while it had no rows has no row for the arrows to move from: once
  // rows show, the keyboard goes to the first, as when the tree takes the keyboard with rows. Keys
  // held for a note's editor leave it where it is.
  useEffect(() => {
    const tree = api.current;
    const box = wrap.current?.querySelector('[role="tree"]');
    if (tree === undefined || box == null || document.activeElement !== box || tree.focusedNode != null) return;
    if (!holdingTyping()) tree.onFocus();
  }, [data]);
}

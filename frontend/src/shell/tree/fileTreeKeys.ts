/**
 * The file tree's own keys: the context-menu key opens the focused row's menu, Enter acts on the
 * row as a click does, F2 opens its rename field, Delete asks to delete it, Space checks it while
 * selecting; the tree's Tab that Ctrl+Tab sets off gives the keyboard back before the window takes
 * the key. The arrows are react-arborist's. Keys of open fields, menus and dialogs are theirs.
 * Calls the menu placement's key test; the tree hands it what each key does.
 */
import { useRef, type KeyboardEvent as ReactKeyboardEvent } from "react";
import type { NodeApi } from "react-arborist";
import type { TreeNode } from "../../rules/treeOrder";
import { isContextMenuKey, type MenuAnchor } from "../menus/menuPlacement";
import type { TreeHandle } from "./fileTreeWidget";

interface KeysInputs {
  wrap: { current: HTMLElement | null };
  api: TreeHandle;
  selecting: boolean;
  toggle(path: string): void;
  activate(node: NodeApi<TreeNode>): boolean;
  openMenu(anchor: MenuAnchor, node: TreeNode | null, opener: HTMLElement | null): void;
  startDelete(node: TreeNode): void;
}

/** The tree box's key handlers: `onKeyDownCapture` takes the tree's keys, `onKeyDown` ends Ctrl+Tab's. */
export function useTreeKeys({ wrap, api, selecting, toggle, activate, openMenu, startDelete }: KeysInputs) {
  // Ctrl+Tab is the window's (the next tab), but the tree's own Tab, which moves the keyboard out of
  // the tree, acts on it first, Ctrl held or not: the keyboard goes back where Ctrl+Tab was pressed
  // before the key reaches the window, where it was left on the next button, which a space then pressed.
  const tabbedFrom = useRef<HTMLElement | null>(null);
  const onKeyDown = () => {
    const from = tabbedFrom.current;
    tabbedFrom.current = null;
    if (from !== null && from.isConnected && document.activeElement !== from) from.focus({ preventScroll: true });
  };

  const onKeyDownCapture = (event: ReactKeyboardEvent) => {
    // Menus and dialogs drawn in portals pass their keys up through the tree's React parents: only
    // keys pressed in the tree itself are the tree's.
    if (!wrap.current?.contains(event.target as Node)) return;
    // The tree's own dialogs are drawn inside it; their keys are theirs.
    if ((event.target as Element).closest('[role="dialog"], [role="alertdialog"]')) return;
    if (api.current?.isEditing || (event.target as Element).closest("input")) return;
    if (event.key === "Tab" && event.ctrlKey && document.activeElement instanceof HTMLElement)
      tabbedFrom.current = document.activeElement;
    const targetRow = (event.target as Element).closest<HTMLElement>(".tree-row");
    const focused = targetRow ? api.current?.get(targetRow.dataset.treePath!) : api.current?.focusedNode;
    if (isContextMenuKey(event)) {
      event.preventDefault();
      event.stopPropagation();
      const row = focused
        ? wrap.current?.querySelector<HTMLElement>(`[data-tree-path="${CSS.escape(focused.id)}"]`)
        : null;
      const box = row?.getBoundingClientRect();
      openMenu(box ? { x: box.left + 24, y: box.bottom } : { x: 0, y: 0 }, focused?.data ?? null, row ?? null);
      return;
    }
    if (focused === null || focused === undefined) return;
    if (selecting && event.key === " ") {
      event.preventDefault();
      event.stopPropagation();
      toggle(focused.data.path);
    } else if (event.key === "Enter") {
      event.preventDefault();
      event.stopPropagation();
      activate(focused);
    } else if (event.key === "F2") {
      event.preventDefault();
      void focused.edit();
    } else if (event.key === "Delete") {
      event.preventDefault();
      startDelete(focused.data);
    }
  };
  return { onKeyDown, onKeyDownCapture };
}

/**
 * Drag and drop on the file tree: the tree's own pointer drag of a row, which moves the item to the
 * folder or place between rows under the pointer (Escape calls it off), and files dragged in from
 * the desktop, imported into the folder under them or attached to the open note when dropped
 * elsewhere. Calls the drop-place rule, the attach target and the native drop events; the moves and
 * imports themselves are the tree's changes, handed in.
 */
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { onDragDrop, type DragDropEvent } from "../../native/events";
import type { VaultGuard } from "../../native/guard";
import type { TreeNode } from "../../rules/treeOrder";
import { attachTarget } from "./attachTarget";
import { ClickSwallow } from "../common/clickSwallow";
import { attachDropped } from "./droppedFiles";
import { dropTargetAt, type DropTarget, type RowBox } from "./fileTreeOps";
import { notePressed } from "../pane/pressedAhead";
import type { useAppStore } from "../common/storeContext";
import type { TreeHandle } from "./fileTreeWidget";
import type { treeChanges } from "./fileTreeChanges";

interface DragState {
  paths: string[];
  startX: number;
  startY: number;
  started: boolean;
}

interface DragInputs {
  wrap: { current: HTMLElement | null };
  api: TreeHandle;
  store: ReturnType<typeof useAppStore>;
  guard: VaultGuard;
  /** The height of the tree's header, above its first row. */
  headHeight: number;
  /** While rows are being selected, a press on one drags nothing. */
  selecting: boolean;
  changes: Pick<ReturnType<typeof treeChanges>, "moveTo" | "importInto">;
  fail(what: string, toast: string): (error: unknown) => void;
}

/**
 * The tree's drags: `armDrag` is each row's pointer press; `drop` the place shown under a dragged
 * row, `dragging` its paths, `dropActive` whether desktop files are over the tree, and
 * `swallowClick` takes the click that ends a drag.
 */
export function useTreeDrag({ wrap, api, store, guard, headHeight, selecting, changes, fail }: DragInputs) {
  const { moveTo, importInto } = changes;
  const [drop, setDrop] = useState<DropTarget>(null);
  const drag = useRef<DragState | null>(null);
  const dropRef = useRef<DropTarget>(null);
  const swallowClick = useRef(new ClickSwallow());
  const [dragging, setDragging] = useState<string[]>([]);

  // The pointer drag of rows.
  const rowBoxes = (): RowBox[] =>
    [...(wrap.current?.querySelectorAll<HTMLElement>(".tree-row") ?? [])]
      .map((el) => {
        const box = el.getBoundingClientRect();
        return { path: el.dataset.treePath!, isDir: el.dataset.treeIsdir === "1", top: box.top, height: box.height };
      })
      .sort((a, b) => a.top - b.top);

  useEffect(() => {
    const move = (event: PointerEvent) => {
      const d = drag.current;
      if (d === null) return;
      if (!d.started) {
        if (Math.hypot(event.clientX - d.startX, event.clientY - d.startY) < 4) return;
        if (d.paths.some((p) => api.current?.get(p) == null)) return void (drag.current = null);
        d.started = true;
        setDragging(d.paths);
      }
      const box = wrap.current!.getBoundingClientRect();
      const target = dropTargetAt(
        event.clientX,
        event.clientY,
        rowBoxes(),
        { left: box.left, right: box.right, top: box.top + headHeight },
        d.paths,
        dropRef.current,
      );
      dropRef.current = target;
      setDrop(target);
    };
    const end = (event: PointerEvent) => {
      const d = drag.current;
      drag.current = null;
      if (d === null || !d.started) return;
      const target = dropRef.current;
      dropRef.current = null;
      setDrop(null);
      setDragging([]);
      swallowClick.current.dragEnded();
      if (event.type === "pointerup") void moveTo(d.paths, target).catch(fail("move failed", "Couldn't move it"));
    };
    const key = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || drag.current === null) return;
      drag.current = null;
      dropRef.current = null;
      setDrop(null);
      setDragging([]);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    window.addEventListener("keydown", key);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      window.removeEventListener("keydown", key);
    };
  });

  // Files dragged from the desktop: imported onto the tree, attached to the open note elsewhere.
  const [dropActive, setDropActive] = useState(false);
  const dropLogic = useRef<(event: DragDropEvent) => void>(() => {});
  dropLogic.current = (event) => {
    if (drag.current?.started) return;
    const scale = window.devicePixelRatio || 1;
    const x = event.position.x / scale;
    const y = event.position.y / scale;
    const box = wrap.current?.getBoundingClientRect();
    const overTree = box !== undefined && x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
    if (event.type !== "drop") return setDropActive(event.type === "over" && overTree);
    setDropActive(false);
    const target = attachTarget();
    if (!overTree && target !== null && target.editable()) {
      void attachDropped(event.paths, target, guard)
        .then(() => store.getState().refreshTree())
        .catch(fail("attach (drop) failed", "Couldn't attach file"));
      return;
    }
    const under = overTree ? document.elementFromPoint(x, y)?.closest<HTMLElement>(".tree-row") : null;
    const folder = under?.dataset.treeDir ?? "";
    void importInto(folder, event.paths, "import (drop) failed").then((imported) => {
      const only = imported?.length === 1 ? imported[0] : null;
      if (!overTree && only !== null && /\.(png|jpe?g|gif|webp|svg|avif|bmp|pdf)$/i.test(only))
        void store.getState().openNoteByPath(only);
    });
  };
  useEffect(() => {
    const stop = onDragDrop((event) => dropLogic.current(event));
    return () => void stop.then((end) => end());
  }, []);

  const armDrag = (event: ReactPointerEvent, node: TreeNode) => {
    if (event.button !== 0 || selecting || (event.target as Element).closest("button, input")) return;
    // A plain press on a note's row most likely ends in the click that opens it.
    if (!node.isDir && !event.ctrlKey && !event.metaKey && !event.shiftKey && !event.altKey) notePressed(node.path);
    drag.current = { paths: [node.path], startX: event.clientX, startY: event.clientY, started: false };
  };

  return { drop, dragging, dropActive, armDrag, swallowClick };
}

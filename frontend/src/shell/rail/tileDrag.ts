/**
 * Reordering the rail's and the column's tiles with the pointer: a primary-button drag that starts
 * after 5 pixels of vertical movement, drops at the last tile whose middle is at or above the
 * pointer, marks the root with `tile-reordering` meanwhile and swallows the click that ends it.
 */
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { ClickSwallow } from "../common/clickSwallow";

/** Where a drag at height `y` drops among tiles (top and height each, top to bottom). */
export function dropIndexAt(y: number, tiles: readonly { top: number; height: number }[]): number {
  if (tiles.length === 0) return 0;
  const last = tiles[tiles.length - 1];
  if (y > last.top) return tiles.length - 1;
  let index = 0;
  tiles.forEach((tile, i) => {
    if (tile.top + tile.height / 2 <= y) index = i;
  });
  return index;
}

/** A drag under way: the tile moving and the place it would go. */
export interface TileDrag {
  from: number;
  to: number;
}

/**
 * The drag of the tiles matching `selector` inside `container`; `move(from, to)` runs on a drop
 * that changes the place. Give `arm` to each tile's pointer-down and `swallow` to its click.
 */
export function useTileDrag(
  container: { current: HTMLElement | null },
  selector: string,
  move: (from: number, to: number) => void,
) {
  const [drag, setDrag] = useState<TileDrag | null>(null);
  const pressed = useRef<{ from: number; y: number; started: boolean } | null>(null);
  const swallowNext = useRef(new ClickSwallow());
  const moveRef = useRef(move);
  moveRef.current = move;

  useEffect(() => {
    const boxes = () =>
      [...(container.current?.querySelectorAll<HTMLElement>(selector) ?? [])].map((el) => el.getBoundingClientRect());
    const onMove = (event: PointerEvent) => {
      const p = pressed.current;
      if (p === null) return;
      if (!p.started) {
        if (Math.abs(event.clientY - p.y) < 5) return;
        p.started = true;
        document.documentElement.classList.add("tile-reordering");
      }
      setDrag({ from: p.from, to: dropIndexAt(event.clientY, boxes()) });
    };
    const onUp = (event: PointerEvent) => {
      const p = pressed.current;
      pressed.current = null;
      if (p === null || !p.started) return;
      document.documentElement.classList.remove("tile-reordering");
      swallowNext.current.dragEnded();
      setDrag(null);
      const to = dropIndexAt(event.clientY, boxes());
      if (event.type === "pointerup" && to !== p.from) moveRef.current(p.from, to);
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onUp);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onUp);
      document.documentElement.classList.remove("tile-reordering");
    };
  }, [container, selector]);

  return {
    drag,
    /** The drag classes of the tile at `index`. */
    classesOf(index: number): string {
      if (drag === null || drag.from === drag.to) return drag?.from === index ? " dragging" : "";
      if (index === drag.from) return " dragging";
      if (index === drag.to) return drag.to < drag.from ? " drop-before" : " drop-after";
      return "";
    },
    arm(event: ReactPointerEvent, index: number) {
      if (event.button === 0) pressed.current = { from: index, y: event.clientY, started: false };
    },
    /** True (once) for the click that ended a drag. */
    swallow(): boolean {
      return swallowNext.current.take();
    },
  };
}

/** The sidebar's resizer: a pointer drag, a double-click to reset, and the arrow keys. */
import { useRef, type KeyboardEvent, type PointerEvent } from "react";
import { clampSidebarWidth, storeSidebarWidth } from "./sidebarWidth";

export function Resizer({ width, onWidth }: { width: number; onWidth(width: number): void }) {
  const offset = useRef<number | null>(null);
  const set = (next: number, store: boolean) => {
    const clamped = store ? storeSidebarWidth(next, window.innerWidth) : clampSidebarWidth(next, window.innerWidth);
    onWidth(clamped);
  };
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    window.getSelection()?.removeAllRanges();
    offset.current = e.clientX - width;
  };
  const onPointerMove = (e: PointerEvent) => {
    if (offset.current !== null) set(e.clientX - offset.current, false);
  };
  const onPointerUp = (e: PointerEvent) => {
    if (offset.current === null) return;
    set(e.clientX - offset.current, true);
    offset.current = null;
  };
  const onKeyDown = (e: KeyboardEvent) => {
    const step = e.shiftKey ? 32 : 8;
    const next = { ArrowLeft: width - step, ArrowRight: width + step, Home: 300 }[e.key];
    if (next === undefined) return;
    e.preventDefault();
    set(next, true);
  };
  return (
    <div
      className="resizer"
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize sidebar"
      aria-valuemin={300}
      aria-valuemax={560}
      aria-valuenow={width}
      tabIndex={0}
      title="Drag to resize · double-click to reset"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={() => (offset.current = null)}
      onDoubleClick={() => set(300, true)}
      onKeyDown={onKeyDown}
    />
  );
}

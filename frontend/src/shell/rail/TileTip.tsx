/**
 * The tooltip of a rail or column tile: shown on hover or focus, fixed beside the tile (a set
 * number of pixels to its right, centred on it), one line per fact; gone once the tile is pressed.
 */
import { useId, useState, type FocusEvent, type PointerEvent } from "react";

interface Shown {
  key: string;
  lines: string[];
  x: number;
  y: number;
}

/** The tip's state and the handlers a tile spreads onto itself. */
export function useTileTip(gap: number) {
  const id = useId();
  const [shown, setShown] = useState<Shown | null>(null);
  const show = (key: string, lines: (string | null | undefined)[], el: HTMLElement) => {
    const box = el.getBoundingClientRect();
    setShown({ key, lines: lines.filter((l): l is string => !!l), x: box.right + gap, y: box.top + box.height / 2 });
  };
  const hide = () => setShown(null);
  return {
    id,
    shown,
    /** The tip's id while it shows for `key`. */
    shownFor: (key: string) => (shown?.key === key ? id : undefined),
    hide,
    handlers: (key: string, lines: (string | null | undefined)[]) => ({
      onPointerEnter: (e: PointerEvent<HTMLElement>) => show(key, lines, e.currentTarget),
      onPointerLeave: hide,
      onFocus: (e: FocusEvent<HTMLElement>) => show(key, lines, e.currentTarget),
      onBlur: hide,
      // A pressed tile keeps the focus while the tiles move round it: the tip would stay over the header.
      onClickCapture: hide,
    }),
  };
}

export function TileTip({ tip }: { tip: ReturnType<typeof useTileTip> }) {
  if (tip.shown === null) return null;
  return (
    <div id={tip.id} role="tooltip" className="tile-tip" style={{ left: tip.shown.x, top: tip.shown.y }}>
      {tip.shown.lines.map((line, i) => (
        <div key={i} className={i === 0 ? "tile-tip-title" : undefined}>
          {line}
        </div>
      ))}
    </div>
  );
}

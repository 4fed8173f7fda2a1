/** What the settings widgets decide without React: the busy button's timings and the focus trap. */
import { menuPlacement, type Size } from "../menuPlacement";

/** The busy button's spinner delay and how long its done tick stays. */
export const busyTimings = { spinnerAfterMs: 140, doneForMs: 900 };

const FOCUSABLE = "a[href], button, input, select, textarea, [tabindex]:not([tabindex='-1'])";

/** The visible, enabled focusable elements inside `root`, in document order. */
export function focusableIn(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !(el as HTMLButtonElement).disabled && el.getClientRects().length > 0,
  );
}

/** Where Tab (or Shift+Tab) moves among `items` from `current`, wrapping; null when there are none. */
export function trapTab<T>(items: T[], current: unknown, back: boolean): T | null {
  if (items.length === 0) return null;
  const at = items.indexOf(current as T);
  if (at < 0) return back ? items[items.length - 1] : items[0];
  return items[(at + (back ? -1 : 1) + items.length) % items.length];
}

/** The menu select's place: right-aligned 6 px below its button, flipped above when it does not fit. */
export function menuSelectPlacement(
  button: { left: number; right: number; top: number; bottom: number },
  menu: Size,
  viewport: Size,
  margin = 8,
): { left: number; top: number; maxHeight: number } {
  const width = Math.min(menu.width, viewport.width - 2 * margin);
  const place = menuPlacement(
    { x: button.right - width, y: button.bottom + 6, flipY: button.top - 6 },
    { width, height: menu.height },
    viewport,
    margin,
  );
  return { ...place, left: Math.max(margin, place.left) };
}

/** What the settings widgets decide without React: the busy button's timings and the focus trap. */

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

/**
 * Keeping the keyboard inside a modal box: the controls Tab may reach in it, where Tab and
 * Shift+Tab move among them (wrapping at either end), and the box's Tab key handler built on both.
 */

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

interface TabKey {
  key: string;
  shiftKey: boolean;
  preventDefault(): void;
  stopPropagation(): void;
}

/**
 * A modal box's keydown step for Tab: focus moves round the box's controls and never leaves it
 * (with none, the box itself keeps it). The key, Ctrl+Tab too, goes no further, so neither a window
 * under the box nor the tab strip behind it moves. True when the key was Tab and was handled.
 */
export function keepTabIn(event: TabKey, box: HTMLElement | null): boolean {
  if (event.key !== "Tab" || box === null) return false;
  event.preventDefault();
  event.stopPropagation();
  (trapTab(focusableIn(box), document.activeElement, event.shiftKey) ?? box).focus();
  return true;
}

/**
 * Where a pop-up menu goes: at its anchor when it fits, else flipped up or to the left, else moved
 * inside the window; never taller than the window less the margins.
 */
export interface MenuAnchor {
  x: number;
  y: number;
  /** The y to open upwards from, when the menu does not fit below (defaults to y). */
  flipY?: number;
}

export interface Size {
  width: number;
  height: number;
}

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high));

/** The menu's fixed position and its maximum height. */
export function menuPlacement(anchor: MenuAnchor, menu: Size, viewport: Size, margin = 8) {
  const maxHeight = viewport.height - 2 * margin;
  const h = Math.min(menu.height, maxHeight);
  const w = Math.min(menu.width, viewport.width - 2 * margin);
  const flipY = anchor.flipY ?? anchor.y;
  let top: number;
  if (anchor.y + h <= viewport.height - margin) top = anchor.y;
  else if (flipY - h >= margin) top = flipY - h;
  else top = clamp(anchor.y, margin, viewport.height - margin - h);
  let left: number;
  if (anchor.x + w <= viewport.width - margin) left = anchor.x;
  else if (anchor.x - w >= margin) left = anchor.x - w;
  else left = clamp(anchor.x, margin, viewport.width - margin - w);
  return { left, top, maxHeight };
}

/** The context-menu key: the ContextMenu key or Shift+F10. */
export const isContextMenuKey = (event: { key: string; shiftKey: boolean }) =>
  event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey);

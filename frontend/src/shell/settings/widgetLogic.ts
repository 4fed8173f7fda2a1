/** What the settings widgets decide without React: the busy button's timings and the menu select's place. */
import { menuPlacement, type Size } from "../menus/menuPlacement";

/** The busy button's spinner delay and how long its done tick stays. */
export const busyTimings = { spinnerAfterMs: 140, doneForMs: 900 };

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

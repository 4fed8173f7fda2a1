/**
 * The keyboard and order rules the rail and the channel column share: a roving focus over the
 * tiles (arrows, Home and End, wrapping), Alt+ArrowUp and Alt+ArrowDown to move the focused tile,
 * and the channel column's order by saved position.
 */

/** The list with the item at `from` put at `to`; out-of-range moves change nothing. */
export function moved<T>(list: readonly T[], from: number, to: number): T[] {
  if (from < 0 || from >= list.length || to < 0 || to >= list.length || from === to) return [...list];
  const next = [...list];
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item);
  return next;
}

/** What a key does to a list of `count` tiles with `at` focused: focus another, move it, or nothing. */
export function tileKey(
  event: { key: string; altKey: boolean; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean },
  at: number,
  count: number,
): { focus: number } | { move: number } | null {
  const alone = !event.ctrlKey && !event.metaKey && !event.shiftKey;
  if (event.altKey && alone && (event.key === "ArrowUp" || event.key === "ArrowDown")) {
    const to = at + (event.key === "ArrowUp" ? -1 : 1);
    return to < 0 || to >= count ? null : { move: to };
  }
  if (event.altKey || count === 0) return null;
  if (event.key === "ArrowDown" || event.key === "ArrowRight") return { focus: (at + 1) % count };
  if (event.key === "ArrowUp" || event.key === "ArrowLeft") return { focus: (at - 1 + count) % count };
  if (event.key === "Home") return { focus: 0 };
  if (event.key === "End") return { focus: count - 1 };
  return null;
}

/** Channels by saved position first (then list order), the rest in list order. */
export function byPosition<T extends object>(list: readonly T[]): T[] {
  const at = (item: T) => (item as { position?: unknown }).position;
  const placed = list
    .map((item, i) => ({ item, i }))
    .filter(({ item }) => typeof at(item) === "number" && Number.isFinite(at(item)));
  placed.sort((a, b) => (at(a.item) as number) - (at(b.item) as number) || a.i - b.i);
  return [...placed.map((p) => p.item), ...list.filter((item) => !placed.some((p) => p.item === item))];
}

/** The tiles matching `selector` inside `container`, and a focus that makes one the only tab stop. */
export function rovingTiles(container: HTMLElement | null, selector: string) {
  const tiles = [...(container?.querySelectorAll<HTMLElement>(selector) ?? [])];
  return {
    tiles,
    at: tiles.indexOf(document.activeElement as HTMLElement),
    focus(index: number) {
      tiles.forEach((t, i) => (t.tabIndex = i === index ? 0 : -1));
      tiles[index]?.focus();
    },
  };
}

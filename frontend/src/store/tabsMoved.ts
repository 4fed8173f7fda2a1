/**
 * Tells the page's keepers of something per open tab (its kept cursor) that the tabs moved with a
 * rename of `from` to `to`: a note, or a folder with everything under it. The store tells it each
 * time it moves its tabs, at once, so a keeper holds the note's path as the tabs do.
 */
type TabsMoved = (from: string, to: string) => void;

const listeners = new Set<TabsMoved>();

/** Tells `listener` every move of the tabs from now on; answers the stop. */
export function onTabsMoved(listener: TabsMoved): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** Tells every listener that the tabs moved from `from` to `to`. */
export function tellTabsMoved(from: string, to: string): void {
  for (const listener of [...listeners]) listener(from, to);
}

/** Where `path` is after a rename of `from` (a note or a folder) to `to`. */
export const movedPath = (path: string, from: string, to: string) =>
  path === from || path.startsWith(`${from}/`) ? to + path.slice(from.length) : path;

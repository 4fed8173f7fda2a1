/**
 * Tells the page's holders of a note's or folder's path (a tab's kept cursor, a tree row's open
 * rename field) that it moved with a rename of `from` to `to`: a note, or a folder with everything
 * under it. The store tells it each time it moves its tabs after such a rename, at once.
 */
type PathsMoved = (from: string, to: string) => void;

const listeners = new Set<PathsMoved>();

/** Tells `listener` every move from now on; answers the stop. */
export function onPathsMoved(listener: PathsMoved): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** Tells every listener that what was at or below `from` is now at or below `to`. */
export function tellPathsMoved(from: string, to: string): void {
  for (const listener of [...listeners]) listener(from, to);
}

/** Where `path` is after a rename of `from` (a note or a folder) to `to`. */
export const movedPath = (path: string, from: string, to: string) =>
  path === from || path.startsWith(`${from}/`) ? to + path.slice(from.length) : path;

/** Paths kept where their notes are as they move, from `followPaths` until `stop`. */
export interface FollowedPaths {
  /** Where the followed paths are now, in their order. */
  now(): string[];
  stop(): void;
}

/** Follows `paths` through every move told from now on (see `FollowedPaths`). */
export function followPaths(paths: readonly string[]): FollowedPaths {
  let at = [...paths];
  const stop = onPathsMoved((from, to) => (at = at.map((path) => movedPath(path, from, to))));
  return { now: () => [...at], stop };
}

/**
 * A count that moves on whenever the workspaces kept on this computer change from the page (one
 * made, a channel added, one turned to sync): the views that list them read them again.
 */
import { useSyncExternalStore } from "react";

let version = 0;
const listeners = new Set<() => void>();

/** Says the kept workspaces changed. */
export function keptChanged(): void {
  version += 1;
  for (const listener of listeners) listener();
}

/** The current count; a change re-renders the caller. */
export function useKeptVersion(): number {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => version,
  );
}

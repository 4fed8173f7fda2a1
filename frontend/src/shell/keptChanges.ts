/**
 * A count that moves on whenever the workspaces kept on this computer change from the page (one
 * made, a channel added, one turned to sync): the views that list them read them again; and the
 * read of them those views share.
 */
import { useSyncExternalStore } from "react";
import { listLocalWorkspaces } from "../native/commands";

let version = 0;
const listeners = new Set<() => void>();
let reading: ReturnType<typeof listLocalWorkspaces> | null = null;

/** Says the kept workspaces changed. */
export function keptChanged(): void {
  version += 1;
  reading = null;
  for (const listener of listeners) listener();
}

/**
 * The workspaces kept on this computer, as the host lists them. A read asked while one is on its
 * way takes its answer: the rail, the channel column and the sidebar's header each ask as a channel
 * comes on screen. A change said meanwhile is read anew.
 */
export function readKeptHere(): ReturnType<typeof listLocalWorkspaces> {
  if (reading !== null) return reading;
  const read = listLocalWorkspaces().finally(() => {
    if (reading === read) reading = null;
  });
  reading = read;
  return read;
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

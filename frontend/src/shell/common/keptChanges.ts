/**
 * A count that moves on whenever the workspaces kept on this computer change from the page (one
 * made, a channel added, one turned to sync): the views that list them read them again; the read
 * of them those views share; and its last answer, which a view drawn later starts from, so that the
 * start screen comes with the room its kept workspaces take rather than moving as they arrive.
 */
import { useSyncExternalStore } from "react";
import { listLocalWorkspaces } from "../../native/commands";

let version = 0;
const listeners = new Set<() => void>();
let reading: ReturnType<typeof listLocalWorkspaces> | null = null;
type KeptAnswer = Awaited<ReturnType<typeof listLocalWorkspaces>>;
// The last answer (null before one came or when every read failed), and whether a read has ended.
let known: KeptAnswer | null = null;
let settled = false;
let reads = 0;
let answered = 0;
const settledListeners = new Set<() => void>();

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
  const mine = ++reads;
  const read = listLocalWorkspaces()
    .then((answer) => {
      // A read overtaken by one asked after a change leaves the newer answer.
      if (mine > answered) [known, answered] = [answer, mine];
      return answer;
    })
    .finally(() => {
      if (reading === read) reading = null;
      if (settled) return;
      settled = true;
      for (const listener of [...settledListeners]) listener();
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

/** The last answer of a read, or null before one came. */
export const lastKeptHere = (): KeptAnswer | null => known;

/** Whether a read has ended, with an answer or a failure; a change re-renders the caller. */
export function useKeptHereSettled(): boolean {
  return useSyncExternalStore(
    (listener) => {
      settledListeners.add(listener);
      return () => settledListeners.delete(listener);
    },
    () => settled,
  );
}

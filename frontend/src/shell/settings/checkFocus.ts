/**
 * A request to show one check in the checks list from elsewhere on the Sync page (a glance tile's
 * "Show the affected files"): the checks list listens while it is mounted and brings the check
 * back from its ignored list, opens it and scrolls to it.
 */

type Listener = (checkId: string) => void;
const listeners = new Set<Listener>();

/** Asks the checks list on screen to show `checkId`; nothing happens when none is mounted. */
export function showCheck(checkId: string): void {
  for (const listener of listeners) listener(checkId);
}

/** Listens for requests to show a check; answers the unsubscribe. */
export function onShowCheck(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

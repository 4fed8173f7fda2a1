/**
 * A pass's sending of the moves made here that the server has not taken yet, and the refused-moves
 * listener it tells of those put back. Calls the registry's held-move sender and the host's move.
 */
import { pathKey } from "./pathKey";
import type { ReconcileDeps } from "./reconcileDeps";
import type { PassListings } from "./reconcileListings";
import type { PassTree } from "./reconcileTree";

/**
 * Sends the moves made here that the server has not taken yet; answers whether any was taken,
 * dropped or put back (the tree and the listings are read again then).
 */
export async function sendHeldMoves(
  deps: ReconcileDeps,
  tree: PassTree,
  listings: PassListings,
  movesMark: number,
): Promise<boolean> {
  const registry = deps.registry;
  const before = JSON.stringify([...registry.movesToSend.values()]);
  const present = new Set([...tree.notes, ...tree.folders].map(pathKey));
  const tombstones =
    listings.noteTombstones === null && listings.folderTombstones === null
      ? null
      : [...(listings.noteTombstones ?? []), ...(listings.folderTombstones ?? [])];
  const refused = await registry.sendHeldMoves(
    { notes: listings.notes, folders: listings.folders, tombstones },
    async (path) => present.has(pathKey(path)),
    (from, to) => deps.movePath(from, to),
    movesMark,
  );
  if (refused.length > 0) {
    try {
      deps.onMovesRefused?.(refused);
    } catch (error) {
      console.warn("[registry] the refused-moves listener threw", error);
    }
  }
  return refused.length > 0 || JSON.stringify([...registry.movesToSend.values()]) !== before;
}

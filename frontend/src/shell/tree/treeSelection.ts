/**
 * The tree's bulk delete, through the batch delete every channel view shares: the selected paths
 * deepest first, each with its notes' text kept in the channel's trash before the registry lets go
 * of it and the disk deletes it; failures are collected and worded, the rest carries on.
 */
import type { VaultGuard } from "../../native/guard";
import type { ChannelRegistry } from "../../store/syncParts";
import { deleteItems } from "../../sync/channelPlaces";
import { deleteItem, deleteStamp } from "./fileTreeOps";

export interface BulkOutcome {
  deleted: string[];
  failed: { path: string; reason: string }[];
}

/** Deletes every item, deepest first; `progress` hears how many are done after each. */
export async function bulkDelete(
  items: { path: string; isDir: boolean; isLink?: boolean }[],
  registry: ChannelRegistry | null,
  guard: VaultGuard,
  progress: (done: number, total: number) => void,
): Promise<BulkOutcome> {
  const byPath = new Map(items.map((item) => [item.path, item]));
  const stamp = deleteStamp();
  const outcome = await deleteItems([...byPath.keys()], {
    // One item's registry and disk steps go together in deleteItem, after its notes' trash copies.
    unregister: async () => {},
    deleteDisk: (path) => deleteItem(byPath.get(path)!, registry, guard, stamp),
    epoch: typeof guard === "number" ? guard : (guard?.epoch ?? null),
    onProgress: progress,
  });
  return {
    deleted: outcome.deleted,
    failed: outcome.failed.map((f) => ({ path: f.path, reason: f.reason || "nothing was deleted" })),
  };
}

/** The toast for a bulk delete's failures, or none. */
export function bulkDeleteWords(outcome: BulkOutcome): string | undefined {
  const [first] = outcome.failed;
  if (first === undefined) return undefined;
  return outcome.failed.length === 1
    ? `Couldn't delete "${first.path}": ${first.reason}`
    : `Couldn't delete ${outcome.failed.length} items: ${first.reason}`;
}

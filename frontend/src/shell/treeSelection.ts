/**
 * The tree's bulk delete: the selected paths deepest first, each with its notes' text kept in the
 * channel's trash before the registry lets go of it and the disk deletes it; failures are
 * collected and worded, the rest carries on.
 */
import type { VaultGuard } from "../native/guard";
import type { ChannelRegistry } from "../store/syncParts";
import { deleteItem, deleteStamp } from "./fileTreeOps";

const depth = (path: string) => path.split("/").length;

/** The paths, deepest first (then by name, so the order is the same every time). */
const deepestFirst = (paths: Iterable<string>) =>
  [...paths].sort((a, b) => depth(b) - depth(a) || (a < b ? -1 : a > b ? 1 : 0));

export interface BulkOutcome {
  deleted: string[];
  failed: { path: string; reason: string }[];
}

/** Deletes every item; `progress` hears how many are done after each. */
export async function bulkDelete(
  items: { path: string; isDir: boolean; isLink?: boolean }[],
  registry: ChannelRegistry | null,
  guard: VaultGuard,
  progress: (done: number, total: number) => void,
): Promise<BulkOutcome> {
  const byPath = new Map(items.map((item) => [item.path, item]));
  const ordered = deepestFirst(byPath.keys());
  const outcome: BulkOutcome = { deleted: [], failed: [] };
  const stamp = deleteStamp();
  for (const [i, path] of ordered.entries()) {
    try {
      await deleteItem(byPath.get(path)!, registry, guard, stamp);
      outcome.deleted.push(path);
    } catch (error) {
      const reason = error instanceof Error ? error.message : String(error);
      outcome.failed.push({ path, reason: reason || "nothing was deleted" });
    }
    progress(i + 1, ordered.length);
  }
  return outcome;
}

/** The toast for a bulk delete's failures, or none. */
export function bulkDeleteWords(outcome: BulkOutcome): string | undefined {
  const [first] = outcome.failed;
  if (first === undefined) return undefined;
  return outcome.failed.length === 1
    ? `Couldn't delete "${first.path}": ${first.reason}`
    : `Couldn't delete ${outcome.failed.length} items: ${first.reason}`;
}

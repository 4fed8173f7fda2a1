/**
 * The channel decisions the picker, rail and settings share: where a channel is on this computer
 * and what can be done with it, recent channels, the current workspace, workspace rows, list keys
 * and the multi-item delete. Pure functions; no state.
 */

/** One item's failure in a batch delete. */
export interface DeleteFailure {
  path: string;
  reason: string;
}

/**
 * Deletes items deepest first: for each, first on the server (`unregister`), then on disk; a failure
 * of either is recorded and skips the rest for that item. Progress is told after each.
 */
export async function deleteItems(
  paths: string[],
  options: {
    unregister: (path: string) => Promise<unknown>;
    deleteDisk: (path: string, epoch: number | null) => Promise<unknown>;
    epoch: number | null;
    onProgress?: (done: number, total: number) => void;
  },
): Promise<{ deleted: string[]; failed: DeleteFailure[] }> {
  const depth = (p: string) => p.split("/").length;
  const order = [...paths].sort((a, b) => depth(b) - depth(a));
  const deleted: string[] = [];
  const failed: DeleteFailure[] = [];
  let done = 0;
  for (const path of order) {
    try {
      await options.unregister(path);
      await options.deleteDisk(path, options.epoch);
      deleted.push(path);
    } catch (error) {
      failed.push({ path, reason: error instanceof Error ? error.message : String(error) });
    }
    done += 1;
    options.onProgress?.(done, order.length);
  }
  return { deleted, failed };
}

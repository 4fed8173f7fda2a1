/**
 * How long a mapped note gone from disk since a pass saw it waits for the host's report of its
 * removal before the pass treats it as removed, and which of those notes the host is still behind
 * on (its index still holds the path). Calls the host's index through `ReconcileDeps`.
 */
import { AT_ONCE, type ReconcileDeps } from "./reconcileDeps";
import { runPool } from "./runPool";

/** How long a note gone from disk since a pass saw it waits for the host's report of its removal. */
export const GONE_WAIT_MS = 10_000;
/** How long it waits on while the host's index still holds its path (the host is behind). */
const GONE_CEILING_MS = 120_000;
/** How soon a pass looks again at a note that waits on for the host. */
export const BEHIND_RECHECK_MS = 5_000;

/**
 * The notes of `gone` whose wait has ended while the host's index still holds their path: the
 * host takes a removed file out of its index before it reports the removal, so it has not taken
 * this one in yet (its index is busy) and its report, which may name the file the note was
 * renamed to, is still to come. They wait on, up to `GONE_CEILING_MS` from when they were found gone.
 */
export async function hostBehindOn(
  d: ReconcileDeps,
  gone: Map<string, number>,
  startedAt: number,
): Promise<Set<string>> {
  const behind = new Set<string>();
  const waited = [...gone].filter(([, at]) => startedAt - at >= GONE_WAIT_MS && startedAt - at < GONE_CEILING_MS);
  if (d.indexEntry === undefined || waited.length === 0) return behind;
  await runPool(
    waited,
    async ([docId]) => {
      const path = d.registry.pathForDocId(docId);
      if (path !== undefined && (await d.indexEntry!(path).catch(() => null)) !== null) behind.add(docId);
    },
    { concurrency: AT_ONCE },
  );
  if (behind.size > 0)
    console.info(
      `[registry] ${behind.size} note(s) gone from disk wait on: the host has not reported their removal yet`,
    );
  return behind;
}

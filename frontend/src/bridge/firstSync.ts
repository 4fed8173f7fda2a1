/**
 * The first sync of a note that has no history here: whether to take the file's text, and the wait
 * for the sync server before a held note is released or seeded from its file.
 */

interface SeedFacts {
  signedIn: boolean;
  serverSynced: boolean;
  docEmpty: boolean;
  fileHasContent: boolean;
}

interface SeedDecision {
  action: "wait-for-server" | "seed-from-file" | "no-seed";
  reason: string;
}

/** Whether a note's document should take its file's text, and why. */
export function decideSeed({ signedIn, serverSynced, docEmpty, fileHasContent }: SeedFacts): SeedDecision {
  if (signedIn && !serverSynced)
    return { action: "wait-for-server", reason: "signed in; awaiting initial server sync" };
  if (docEmpty) {
    if (fileHasContent) {
      return {
        action: "seed-from-file",
        reason: signedIn ? "orphan doc after server sync" : "orphan doc, local-only",
      };
    }
    return { action: "no-seed", reason: "doc and file both empty" };
  }
  return { action: "no-seed", reason: signedIn ? "doc has content after server sync" : "doc hydrated from local CRDT" };
}

/** The live session as the wait sees it: its wait ends when it syncs, times out or pauses; fails when refused. */
export interface FirstSyncSession {
  readonly synced: boolean;
  waitForSync(ms: number): Promise<unknown>;
}

/** The bridge as the wait sees it. */
export interface HeldBridge {
  readonly awaitingFirstSync: boolean;
  markVaultUnreachable(): void;
  releaseHold(): void;
  seedFromFileIfEmpty(): Promise<boolean>;
}

export interface FirstSyncTimings {
  firstWaitMs: number;
  retryMs: number;
  pauseMs: number;
}

export type FirstSyncOutcome = "synced" | "refused" | "gone" | "timed-out";

const DEFAULT_TIMINGS: FirstSyncTimings = { firstWaitMs: 5_000, retryMs: 30_000, pauseMs: 1_000 };

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Waits for the session's first sync; marks the channel unreachable when the first wait ran out. */
export async function awaitFirstSync(
  session: FirstSyncSession,
  bridge: HeldBridge,
  stillCurrent: () => boolean,
  timings: Partial<FirstSyncTimings> = {},
): Promise<FirstSyncOutcome> {
  const { firstWaitMs, retryMs, pauseMs } = { ...DEFAULT_TIMINGS, ...timings };
  const failed = (): FirstSyncOutcome => (stillCurrent() ? "refused" : "gone");
  try {
    await session.waitForSync(firstWaitMs);
  } catch {
    return failed();
  }
  if (!stillCurrent()) return "gone";
  if (session.synced) return "synced";
  if (!bridge.awaitingFirstSync) return "timed-out";
  bridge.markVaultUnreachable();
  while (!session.synced) {
    const started = Date.now();
    try {
      await session.waitForSync(retryMs);
    } catch {
      return failed();
    }
    if (!stillCurrent()) return "gone";
    if (!session.synced && Date.now() - started < pauseMs) {
      await pause(pauseMs);
      if (!stillCurrent()) return "gone";
    }
  }
  return "synced";
}

/** Ends a bridge's wait: "no-access" releases the hold, anything else seeds from the file if empty. */
export function settleFirstSync(bridge: HeldBridge, status: string): void {
  if (!bridge.awaitingFirstSync) return;
  if (status === "no-access") bridge.releaseHold();
  else void bridge.seedFromFileIfEmpty();
}

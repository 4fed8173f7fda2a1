// For the live-session tests: a stand-in sync server holding one person, one channel and one note,
// and a poll that waits on a condition with a deadline.
import { startStandin, type Standin } from "../../../../tests/standin/server.mjs";
import { addLiveNote } from "../../../../tests/standin/live_note.mjs";

export interface StandinNote {
  standin: Standin;
  vaultId: string;
  docId: string;
  userId: string;
  /** The person's account token. */
  token: string;
}

/** Starts a stand-in (with further route modules) holding Ada, her channel and the note "a.md". */
export async function standinWithNote(areas: unknown[] = []): Promise<StandinNote> {
  const standin = await startStandin({ areas });
  const { vaultId, docId, userId, token } = addLiveNote(standin);
  return { standin, vaultId, docId, userId, token };
}

/**
 * Polls until the condition holds; fails naming `what` after the deadline, which is generous: the
 * suites run beside each other, and a loaded machine takes seconds over what a quiet one does.
 */
export async function until(condition: () => boolean, what: string, deadlineMs = 30_000): Promise<void> {
  const end = Date.now() + deadlineMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

/**
 * Waits until the stand-in has had no request for 1.5 s: a channel's start has ended its passes, so
 * a pass that reads the tree in the moment of a change made next is not a case of the test's.
 */
export async function untilRequestsRest(standin: Standin): Promise<void> {
  let seen = -1;
  let since = Date.now();
  await until(() => {
    const now = standin.requests.length;
    if (now !== seen) [seen, since] = [now, Date.now()];
    return Date.now() - since >= 1_500;
  }, "the start's passes ending");
}

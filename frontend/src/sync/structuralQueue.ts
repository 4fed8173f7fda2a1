/**
 * One channel's ordered queue of the person's structural operations: a move or rename made in the
 * program, a delete made in the program, and a note reopened with edits held apart. Each runs
 * alone and in the order it was asked for: it waits for the one before it to end, then for its own
 * turn's condition (the session's, such as the delete drain being at rest), and only then starts.
 * A failed operation fails its caller alone; the next one still runs. Not shared between
 * channels; no locks.
 */
export class StructuralQueue {
  private tail: Promise<unknown> = Promise.resolve();

  /** Runs `work` once every operation asked before it has ended and `turn` has resolved. */
  run<T>(turn: () => Promise<void>, work: () => Promise<T>): Promise<T> {
    const ran = this.tail.then(turn).then(work);
    this.tail = ran.catch(() => undefined);
    return ran;
  }
}

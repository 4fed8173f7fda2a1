/**
 * The page's note that a channel's file tree has drawn its rows on screen for the first time. What
 * a person need not see in that first frame (the notes after an update and the offer to open at
 * login, whose modal dialogs lay the whole page out again; the channel's first step, shown only
 * with a note open) waits for it, so that neither its asking the host nor its answer holds up
 * the rows.
 * Page-wide state, one thread.
 */

/** How long what waits for the first rows waits at most, where they are slow or never come. */
export const TREE_FIRST_MS = 2000;

let painted = false;
const waiting: (() => void)[] = [];

/** Notes that the tree's rows have been painted; later calls change nothing. */
export function markTreePainted(): void {
  if (painted) return;
  painted = true;
  for (const done of waiting.splice(0)) done();
}

/** Settles once the tree's rows have been painted, or after `atMostMs` where they never are. */
export function treePainted(atMostMs: number): Promise<void> {
  if (painted) return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(done, atMostMs);
    waiting.push(() => {
      clearTimeout(timer);
      done();
    });
  });
}

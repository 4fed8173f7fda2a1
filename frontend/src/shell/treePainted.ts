/**
 * The page's note that a channel's file tree has drawn its rows on screen for the first time. What
 * a person need not see in that first frame (the notes after an update, whose modal dialog lays
 * the whole page out again) waits for it, so that it does not hold up the rows.
 * Page-wide state, one thread.
 */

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

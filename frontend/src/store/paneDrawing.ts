/**
 * The note the pane is opening and has not put on screen yet. The work an opening leaves until
 * its note shows (the tree's reveal of its row, its backlinks) waits for the pane's text: run a
 * frame after the click, it came while the host's answers were still being turned into the
 * editor and held up the frame that first drew the note.
 */
let pending: { path: string; done: Promise<void>; end: () => void } | null = null;

/** Marks the pane's opening of `path` as begun; answers the call for when its text is on screen or the opening ends. */
export function paneOpening(path: string): () => void {
  let end = () => {};
  const done = new Promise<void>((resolve) => (end = resolve));
  const mine = { path, done, end };
  pending = mine;
  return () => {
    if (pending === mine) pending = null;
    mine.end();
  };
}

/**
 * While the pane is opening `path` and has not put it on screen: a promise of when it has (or has
 * given up), or of `ms` from now, whichever comes first. Otherwise null: nothing to wait for.
 */
export function paneDrawn(path: string, ms: number): Promise<void> | null {
  const now = pending;
  if (now === null || now.path !== path) return null;
  return Promise.race([now.done, new Promise<void>((done) => setTimeout(done, ms))]);
}

/**
 * The note the pane shows or is opening. The work an opening leaves until its note shows (the
 * tree's reveal of its row, its backlinks) waits for the pane's text: run a frame after the
 * click, it came while the host's answers were still being turned into the editor, or between
 * the frame that first drew the note and the next, and held up that drawing.
 */
let current: { path: string; drawn: Promise<void> } | null = null;

/** What the pane tells of one opening: its text is on screen (or the opening gave up), and its close. */
export interface PaneOpening {
  drawn(): void;
  closed(): void;
}

/** Marks the pane's opening of `path` as begun. */
export function paneOpening(path: string): PaneOpening {
  let drawn = () => {};
  const mine = { path, drawn: new Promise<void>((resolve) => (drawn = resolve)) };
  current = mine;
  return {
    drawn,
    closed() {
      if (current === mine) current = null;
      drawn();
    },
  };
}

/**
 * While the pane shows or opens `path`: a promise of when its text is on screen (at once when it
 * is already), or of `ms` from now, whichever comes first. Otherwise null: nothing to wait for.
 */
export function paneDrawn(path: string, ms: number): Promise<void> | null {
  const now = current;
  if (now === null || now.path !== path) return null;
  return Promise.race([now.drawn, new Promise<void>((done) => setTimeout(done, ms))]);
}

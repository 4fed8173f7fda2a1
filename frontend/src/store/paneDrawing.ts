/**
 * The note the pane shows or is opening. The work an opening leaves until its note shows (the
 * tree's reveal of its row, its backlinks) waits for the pane's text: run a frame after the
 * click, it came while the host's answers were still being turned into the editor, or between
 * the frame that first drew the note and the next, and held up that drawing.
 */
let current: { path: string; drawn: Promise<void> } | null = null;
/** What waits for an opening not begun yet (`afterPaneDraws`), by the path it waits for. */
const waiting = new Set<{ path: string; begun(drawn: Promise<void>): void }>();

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
  for (const waiter of waiting) if (waiter.path === path) waiter.begun(mine.drawn);
  return {
    drawn,
    closed() {
      if (current === mine) current = null;
      drawn();
    },
  };
}

/**
 * Whether the pane shows or opens a note at `path`: the path it opened, which a rename leaves
 * behind until the note opens again at its new one.
 */
export const paneShows = (path: string): boolean => current?.path === path;

/**
 * While the pane shows or opens `path`: a promise of when its text is on screen (at once when it
 * is already), or of `ms` from now, whichever comes first. Otherwise null: nothing to wait for.
 */
export function paneDrawn(path: string, ms: number): Promise<void> | null {
  const now = current;
  if (now === null || now.path !== path) return null;
  return Promise.race([now.drawn, new Promise<void>((done) => setTimeout(done, ms))]);
}

/** Resolves after the page's next frame (or 100 ms on, for a hidden page, which draws none). */
export const afterNextFrame = () =>
  new Promise<void>((done) => {
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(done, 0));
    setTimeout(done, 100);
  });

/**
 * Resolves after the frame that paints the pane's opening of `path` (or its giving up), that
 * opening begun already or still to begin, or `ms` from now, whichever comes first.
 */
export async function afterPaneDraws(path: string, ms: number): Promise<void> {
  await openingDrawn(path, ms);
  await afterNextFrame();
}

/** Resolves once the opening of `path` has drawn, begun already or still to begin, or `ms` from now. */
function openingDrawn(path: string, ms: number): Promise<void> {
  return new Promise<void>((resolve) => {
    const waiter = { path, begun: (drawn: Promise<void>) => void drawn.then(done) };
    const timer = setTimeout(done, ms);
    function done() {
      clearTimeout(timer);
      waiting.delete(waiter);
      resolve();
    }
    if (current?.path === path) waiter.begun(current.drawn);
    else waiting.add(waiter);
  });
}

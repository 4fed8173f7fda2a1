/**
 * Work the page's first screen need not wait for (watching the server, the tray's text, the boot's
 * log lines): each piece runs in a task of its own once the frame that first shows the shell has
 * been painted, so that none of it lengthens the task that paints that frame or the one before the
 * next frame, where a person's first click is answered. Work asked for later runs in a task of its
 * own at once. Where the shell never shows, the waiting work runs after `FIRST_FRAME_AT_MOST_MS`.
 * Page-wide state, one thread.
 */

export const FIRST_FRAME_AT_MOST_MS = 2000;

let painted = false;
let watching = false;
let fallback: ReturnType<typeof setTimeout> | null = null;
const waiting: (() => void)[] = [];

function paintedNow(): void {
  if (painted) return;
  painted = true;
  if (fallback !== null) clearTimeout(fallback);
  for (const run of waiting.splice(0)) setTimeout(run, 0);
}

/** Called once the shell's first screen is committed: the frame after it paints it. */
export function shellCommitted(): void {
  if (watching || painted) return;
  watching = true;
  // A frame's callbacks run before it paints; the task queued from there runs after it.
  requestAnimationFrame(() => setTimeout(paintedNow, 0));
}

/** Runs `run` in a task of its own after the shell's first frame; answers a cancel that keeps it from running. */
export function afterFirstFrame(run: () => void): () => void {
  let live = true;
  const once = () => {
    if (live) run();
  };
  if (painted) setTimeout(once, 0);
  else {
    fallback ??= setTimeout(paintedNow, FIRST_FRAME_AT_MOST_MS);
    waiting.push(once);
  }
  return () => void (live = false);
}

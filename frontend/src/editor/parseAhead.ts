/**
 * Parses a long note ahead of the editor's own parse, in slices of at most 20 ms: first to the end
 * of the screen whenever the parse falls short of it, then on as far past the screen as the
 * editor's own parse worker goes. The worker stops after a few seconds of work, so a jump deep into
 * a long note (a search hit, a heading link, the scroll bar) could leave each key to parse the way
 * there, 20 ms at a time, for as long as typing went on; and where the browser can tell pending
 * input, the worker parses in slices of up to 100 ms, each a long task while a person types. Parsed
 * ahead here, the worker finds nothing left to do.
 *
 * A key whose parse ran out of its time (a collection of garbage or a busy machine can take it)
 * leaves the parse short of where it was, and until a parse gets past there again every later
 * key's parse keeps the trees before it alive for what they hold further on: typing on, the page
 * kept a tree a key and each collection of garbage copied them all. So the slice after such a key
 * runs in a task right after its frame is drawn, not in idle time, which fast typing leaves none of.
 *
 * It parses no further than the worker would (a tree that reaches the end of a long note makes
 * every later key's change parse to the end) and hands the tree to the view once per stage, when
 * it gets there: a transaction per slice of parsing rebuilt every decoration of the screen each
 * time. How far the parse has got is the parse's own reach, not the tree's length: a tree cut
 * short can end past the parse in nodes it took over whole from the tree before.
 */
import { ensureSyntaxTree, syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import { ViewPlugin, type EditorView, type ViewUpdate } from "@codemirror/view";
import type { Tree } from "@lezer/common";

/** The longest slice of parsing taken at a time. */
const SLICE_MS = 20;

/** How far past the screen the editor's own parse worker parses. */
const AHEAD = 100_000;

/** The longest wait for a frame before the slice after a key runs anyway (a hidden page draws none). */
const FRAME_WAIT_MS = 100;

type Handle = { cancel(): void };

function whenIdle(run: (budget: number) => void): Handle {
  if (typeof requestIdleCallback === "function") {
    const id = requestIdleCallback((deadline) => run(Math.min(SLICE_MS, deadline.timeRemaining())), { timeout: 1000 });
    return { cancel: () => cancelIdleCallback(id) };
  }
  const id = setTimeout(() => run(SLICE_MS), 50);
  return { cancel: () => clearTimeout(id) };
}

/** In a task after the next frame, or after `FRAME_WAIT_MS` when no frame comes. */
function afterFrame(run: (budget: number) => void): Handle {
  let after: ReturnType<typeof setTimeout> | undefined;
  const frames = typeof requestAnimationFrame === "function";
  const frame = frames ? requestAnimationFrame(() => (after = setTimeout(go, 0))) : 0;
  const bound = setTimeout(go, frames ? FRAME_WAIT_MS : 0);
  function cancel() {
    if (frames) cancelAnimationFrame(frame);
    clearTimeout(after);
    clearTimeout(bound);
  }
  function go() {
    cancel();
    run(SLICE_MS);
  }
  return { cancel };
}

class ParseAhead {
  private pending: Handle | null = null;
  /** Whether the pending slice is the one after a key, in a task of its own. */
  private soon = false;

  constructor(private readonly view: EditorView) {
    this.schedule(false);
  }

  update(update: ViewUpdate) {
    if (update.docChanged || update.viewportChanged) this.schedule(update.docChanged);
  }

  /** Where the parse should reach next: the screen's end, then past it; null once there. */
  private goal(): number | null {
    const { state, viewport } = this.view;
    if (!syntaxTreeAvailable(state, viewport.to)) return viewport.to;
    const ahead = Math.min(state.doc.length, viewport.to + AHEAD);
    return syntaxTreeAvailable(state, ahead) ? null : ahead;
  }

  /** Schedules the next slice when the parse is short of its goal: after a change, right after its frame. */
  private schedule(afterChange: boolean) {
    if (this.goal() === null) return;
    if (this.pending !== null) {
      if (!afterChange || this.soon) return;
      this.pending.cancel();
    }
    this.soon = afterChange;
    this.pending = (afterChange ? afterFrame : whenIdle)((budget) => {
      this.pending = null;
      const { state } = this.view;
      const end = Date.now() + budget;
      // The screen's end, then on past it while the slice lasts. The work done so far stays with
      // the parse; only a finished stage is worth a transaction.
      let tree: Tree | null = null;
      for (let goal = this.goal(), tried = -1; goal !== null && goal !== tried; tried = goal, goal = this.goal()) {
        const left = end - Date.now();
        const reached = left > 1 ? ensureSyntaxTree(state, goal, left) : null;
        if (reached === null) break;
        tree = reached;
      }
      if (tree && tree !== syntaxTree(state)) this.view.dispatch({});
      this.schedule(false);
    });
  }

  destroy() {
    this.pending?.cancel();
  }
}

/** The note parsed to the end of the screen and past it, in idle time and right after a key cut short. */
export const parseAhead = ViewPlugin.fromClass(ParseAhead);

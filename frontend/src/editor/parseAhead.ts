/**
 * Parses a long note in idle time, in slices of at most 20 ms: first to the end of the screen
 * whenever the tree falls short of it, then on as far past the screen as the editor's own parse
 * worker goes. The worker stops after a few seconds of work, so a jump deep into a long note (a
 * search hit, a heading link, the scroll bar) could leave each key to parse the way there, 20 ms
 * at a time, for as long as typing went on; and where the browser can tell pending input, the
 * worker parses in slices of up to 100 ms, each a long task while a person types. Parsed ahead
 * here, the worker finds nothing left to do.
 *
 * It parses no further than the worker would (a tree that reaches the end of a long note makes
 * every later key's change parse to the end) and hands the tree to the view once per stage, when
 * it gets there: a transaction per slice of parsing rebuilt every decoration of the screen each
 * time.
 */
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { ViewPlugin, type EditorView, type ViewUpdate } from "@codemirror/view";

/** The longest slice of parsing taken out of one idle period. */
const SLICE_MS = 20;

/** How far past the screen the editor's own parse worker parses. */
const AHEAD = 100_000;

type Handle = { cancel(): void };

function whenIdle(run: (budget: number) => void): Handle {
  if (typeof requestIdleCallback === "function") {
    const id = requestIdleCallback((deadline) => run(Math.min(SLICE_MS, deadline.timeRemaining())), { timeout: 1000 });
    return { cancel: () => cancelIdleCallback(id) };
  }
  const id = setTimeout(() => run(SLICE_MS), 50);
  return { cancel: () => clearTimeout(id) };
}

class ParseAhead {
  private pending: Handle | null = null;

  constructor(private readonly view: EditorView) {
    this.schedule();
  }

  update(update: ViewUpdate) {
    if (update.docChanged || update.viewportChanged) this.schedule();
  }

  /** Where the view's tree should reach next: the screen's end, then past it; null once there. */
  private goal(): number | null {
    const { state, viewport } = this.view;
    const parsed = syntaxTree(state).length;
    const goal = parsed < viewport.to ? viewport.to : Math.min(state.doc.length, viewport.to + AHEAD);
    return parsed >= goal ? null : goal;
  }

  private schedule() {
    if (this.pending !== null || this.goal() === null) return;
    this.pending = whenIdle((budget) => {
      this.pending = null;
      const goal = this.goal();
      if (goal === null) return;
      const { state } = this.view;
      const tree = budget > 1 ? ensureSyntaxTree(state, goal, budget) : null;
      // The work done so far stays with the parse; only a finished stage is worth a transaction.
      if (tree && tree !== syntaxTree(state)) this.view.dispatch({});
      this.schedule();
    });
  }

  destroy() {
    this.pending?.cancel();
  }
}

/** The note parsed to the end of the screen and past it in idle time. */
export const parseAhead = ViewPlugin.fromClass(ParseAhead);

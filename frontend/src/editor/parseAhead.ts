/**
 * Parses a long note as far as the end of the screen in idle time whenever the tree falls short
 * of it. The editor's own parse worker stops after a few seconds of work, so a jump deep into a
 * long note (a search hit, a heading link, the scroll bar) could leave each key to parse the way
 * there, 20 ms at a time, for as long as typing went on.
 *
 * It parses no further than the screen and hands the tree to the view once, when it gets there:
 * a tree that reaches the end of a long note makes every later key's change parse to the end, and
 * a transaction per slice of parsing rebuilt every decoration of the screen each time.
 */
import { ensureSyntaxTree, syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import { ViewPlugin, type EditorView, type ViewUpdate } from "@codemirror/view";

/** The longest slice of parsing taken out of one idle period. */
const SLICE_MS = 20;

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

  private schedule() {
    if (this.pending !== null || syntaxTreeAvailable(this.view.state, this.view.viewport.to)) return;
    this.pending = whenIdle((budget) => {
      this.pending = null;
      const { state } = this.view;
      const tree = budget > 1 ? ensureSyntaxTree(state, this.view.viewport.to, budget) : null;
      // The work done so far stays with the parse; only a finished one is worth a transaction.
      if (tree && tree !== syntaxTree(state)) this.view.dispatch({});
      this.schedule();
    });
  }

  destroy() {
    this.pending?.cancel();
  }
}

/** The note parsed to the end of the screen in idle time. */
export const parseAhead = ViewPlugin.fromClass(ParseAhead);

/**
 * Parses the whole note in idle time after it opens and after each change. The editor on its own
 * parses no further than 100,000 characters past the screen, so a jump into a long note (a search
 * hit, a heading link, the scroll bar) left each key to parse the way there, 20 ms at a time, for
 * as long as typing went on.
 */
import { forceParsing, syntaxTreeAvailable } from "@codemirror/language";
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
    if (update.docChanged) this.schedule();
  }

  private schedule() {
    if (this.pending !== null || syntaxTreeAvailable(this.view.state, this.view.state.doc.length)) return;
    this.pending = whenIdle((budget) => {
      this.pending = null;
      if (budget > 1) forceParsing(this.view, this.view.state.doc.length, budget);
      this.schedule();
    });
  }

  destroy() {
    this.pending?.cancel();
  }
}

/** The whole note parsed in idle time. */
export const parseAhead = ViewPlugin.fromClass(ParseAhead);

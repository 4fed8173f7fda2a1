/**
 * A note editor built once off screen while the page is idle, and taken down in the same task: the
 * first note a person opens then finds the editor's code compiled, its styles mounted, its fonts
 * asked for and its kind of text laid out once, all of which the page's first opening paid for
 * (it took about twice as long as the next one). It is built in two idle steps (the state, then the
 * view measured and destroyed), each left off while a note is opening or open, whose own editor
 * does the same; nothing of it is ever drawn or kept, and it reads and writes nothing.
 * No locks (the page's one thread).
 */
import { Compartment, type EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { createEditorState } from "../../editor/editorSetup";

// A short note holding what notes commonly hold, so that the parts drawing them run once.
const SAMPLE = [
  "# A note",
  "",
  "Words in **bold**, in *italics* and in `code`, with #a-tag, [[Another note]] and [a site](https://example.org).",
  "",
  "## Part",
  "",
  "1. first",
  "   - under it",
  "- [x] done",
  "",
  "> [!tip] A callout",
  "> its text",
  "",
  "```ts",
  "let total = 2;",
  "```",
  "",
  "| x | y |",
  "| --- | --- |",
  "| 3 | 4 |",
  "",
].join("\n");

const PATH = "Warm up.md";

function sampleState(): EditorState {
  const none = () => [];
  return createEditorState({
    doc: SAMPLE,
    collab: true,
    header: {
      path: PATH,
      mode: "visible",
      modeCompartment: new Compartment(),
      setPropertiesMode: () => undefined,
      renameTo: () => Promise.resolve(null),
      noteExists: () => Promise.resolve(true),
      getPropertyKeys: none,
      getPropertyValues: none,
    },
    getTitles: none,
    getTags: none,
    lineNumbers: { on: false, compartment: new Compartment() },
  });
}

/** The editor built in a place of the pane's own kind, off screen and hidden, measured and taken down. */
function buildAndDrop(state: EditorState, width: number): void {
  const column = document.createElement("div");
  column.className = "editor-column";
  column.setAttribute("aria-hidden", "true");
  column.inert = true;
  column.style.cssText = `position:fixed;left:-100000px;top:0;width:${width}px;height:600px;visibility:hidden;pointer-events:none`;
  const host = document.createElement("div");
  host.className = "editor-host";
  column.append(host);
  document.body.append(column);
  let view: EditorView | null = null;
  const drop = () => {
    view?.destroy();
    column.remove();
  };
  try {
    view = new EditorView({ state, parent: host });
  } catch (error) {
    drop();
    throw error;
  }
  const built = view;
  // After the microtask that draws the editor's widgets, still in this task: no frame comes
  // between, and no other task finds the editor on the page. Asking where the text ends lays it out.
  queueMicrotask(() => {
    try {
      built.coordsAtPos(built.state.doc.length);
    } finally {
      drop();
    }
  });
}

let warmed = false;

/**
 * Warms the page's first note editor once, in the browser's idle time, unless `busy` holds (a note
 * opening or open) at a step; answers a cancel.
 */
export function warmEditorWhenIdle(busy: () => boolean, width = 800): () => void {
  if (warmed || typeof window.requestIdleCallback !== "function") return () => undefined;
  let handle = 0;
  let state: EditorState | null = null;
  const step = () => {
    if (warmed || busy()) return;
    if (state === null) {
      state = sampleState();
      handle = window.requestIdleCallback(step, { timeout: STEP_TIMEOUT_MS });
      return;
    }
    warmed = true;
    try {
      buildAndDrop(state, width);
    } catch (error) {
      console.warn("[pane] warming the editor failed", error);
    }
  };
  handle = window.requestIdleCallback(step, { timeout: STEP_TIMEOUT_MS });
  return () => window.cancelIdleCallback(handle);
}

// A step runs in idle time, or after this long at the latest.
const STEP_TIMEOUT_MS = 3_000;

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorView } from "@codemirror/view";
import { createEditorState } from "./editorSetup";

let view: EditorView | null = null;
let focused = true;
beforeEach(() => {
  vi.useFakeTimers();
  focused = true;
  view = new EditorView({ state: createEditorState({ doc: "some text" }), parent: document.body });
  // The page's focus, as the editor reads it (the test DOM's focus events would re-enter the update).
  Object.defineProperty(view, "hasFocus", { get: () => focused });
});
afterEach(() => {
  view?.destroy();
  view = null;
  vi.useRealTimers();
});

const hidden = () => view!.dom.querySelector(".cm-cursorLayer")!.classList.contains("cm-cursorLayer-off");
const after = (ms: number) => (vi.advanceTimersByTime(ms), hidden());

describe("the cursor's blink", () => {
  it("shows for half a period after each selection change, then alternates while focused", () => {
    view!.dispatch({ selection: { anchor: 2 } });
    expect([hidden(), after(599), after(1), after(600), after(600)]).toEqual([false, false, true, false, true]);
    // A typed key (which moves the selection) shows it at once and starts the period again.
    view!.dispatch({ changes: { from: 2, insert: "x" }, selection: { anchor: 3 } });
    expect([hidden(), after(599), after(1)]).toEqual([false, false, true]);
  });

  it("stops with the cursor shown once the editor has lost the focus", () => {
    view!.dispatch({ selection: { anchor: 1 } });
    expect(after(600)).toBe(true);
    focused = false;
    expect(after(600)).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });
});

import { afterEach, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import { noteMarkdown } from "./noteMarkdown";

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

it("parses a long note past the screen as far as the parse worker would, before the worker wakes, and no further", () => {
  vi.useFakeTimers();
  const doc = Array.from({ length: 8000 }, (_, i) => `Line ${i} with **bold** and a #tag.\n`).join("\n");
  view = new EditorView({ state: EditorState.create({ doc, extensions: noteMarkdown() }), parent: document.body });
  const screenEnd = view.viewport.to;
  expect(syntaxTree(view.state).length).toBeLessThan(screenEnd + 100_000);
  // The editor's own worker waits half a second before its first slice here (no idle callbacks).
  vi.advanceTimersByTime(400);
  const parsed = syntaxTree(view.state).length;
  expect(parsed).toBeGreaterThanOrEqual(screenEnd + 100_000);
  expect(parsed).toBeLessThan(doc.length);
  // After a key the parse goes again as far past the screen, short of the note's end.
  view.dispatch({ changes: { from: 10, insert: "x" }, userEvent: "input.type" });
  vi.advanceTimersByTime(400);
  expect(syntaxTree(view.state).length).toBeLessThan(doc.length);
});

it("parses on right after the frame of a key whose parse ran out of time, where it waited for idle time", () => {
  vi.useFakeTimers();
  const doc = Array.from({ length: 12000 }, (_, i) => `## Part ${i}\n\nLine ${i} with **bold**, a #tag.\n`).join("\n");
  view = new EditorView({ state: EditorState.create({ doc, extensions: noteMarkdown() }), parent: document.body });
  const middle = view.state.doc.line(Math.floor(view.state.doc.lines / 2)).to;
  view.dispatch({ selection: { anchor: middle }, scrollIntoView: true });
  vi.advanceTimersByTime(2000);
  const goal = () => Math.min(view!.state.doc.length, view!.viewport.to + 100_000);
  expect(syntaxTreeAvailable(view.state, goal())).toBe(true);
  // Typing on leaves no idle time: idle callbacks come only at their time-out, with none to spend.
  vi.stubGlobal("requestIdleCallback", (run: IdleRequestCallback, options?: IdleRequestOptions) =>
    setTimeout(() => run({ didTimeout: true, timeRemaining: () => 0 }), options?.timeout ?? 1000),
  );
  vi.stubGlobal("cancelIdleCallback", (id: number) => clearTimeout(id));
  vi.stubGlobal("requestAnimationFrame", (draw: FrameRequestCallback) => setTimeout(() => draw(Date.now()), 16));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => clearTimeout(id));
  for (const step of [5, 8]) {
    // A key whose parse sees its 20 ms go by after a few blocks (a busy page).
    let now = Date.now();
    const clock = vi.spyOn(Date, "now").mockImplementation(() => (now += step));
    view.dispatch({ changes: { from: middle, insert: "x" }, userEvent: "input.type" });
    clock.mockRestore();
    expect(syntaxTreeAvailable(view.state, goal())).toBe(false);
    vi.advanceTimersByTime(20);
    expect(syntaxTreeAvailable(view.state, goal())).toBe(true);
  }
});

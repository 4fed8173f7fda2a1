import { afterEach, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import { noteMarkdown } from "./noteMarkdown";

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
  vi.useRealTimers();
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

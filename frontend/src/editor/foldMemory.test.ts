import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorView } from "@codemirror/view";
import { foldEffect, foldedRanges, forceParsing, syntaxTreeAvailable } from "@codemirror/language";
import { createEditorState } from "./editorSetup";
import { flushFoldMemory, foldMemoryListener, foldMemoryText, restoreFolds, restoreFoldsInView } from "./foldMemory";
import { foldableRange } from "./foldChevrons";

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  vi.useRealTimers();
});

const NOTE =
  "# A\ntext\n## B\nmore\n- item\n  - inner\n\n> quote\n> more\n\n```\ncode\n```\n\n| a | b |\n| - | - |\n| 1 | 2 |\n";
// The state of a mounted editor whose note is parsed to the end (the first parse has a time budget).
const stateOf = (doc: string) => {
  const mounted = new EditorView({ state: createEditorState({ doc }), parent: document.body });
  forceParsing(mounted, doc.length, 5000);
  const { state } = mounted;
  mounted.destroy();
  return state;
};
const lineOf = (doc: string, start: string) => doc.split("\n").indexOf(start) + 1;

describe("foldable lines", () => {
  it("fold headings, list items, quotes and code blocks, never a table", () => {
    const state = stateOf(NOTE);
    const folds = (start: string) => foldableRange(state, state.doc.line(lineOf(NOTE, start))) != null;
    expect(["# A", "## B", "- item", "> quote", "```"].map(folds)).toEqual([true, true, true, true, true]);
    expect(["text", "| a | b |", "| 1 | 2 |"].map(folds)).toEqual([false, false, false]);
  });
});

describe("fold memory", () => {
  const memory = (folds: unknown[]) => JSON.stringify({ v: 1, folds });
  const restoredLines = (doc: string, text: string) => {
    const state = stateOf(doc);
    const effects = restoreFolds(state, text);
    const folded = state.update({ effects }).state;
    const lines: number[] = [];
    foldedRanges(folded).between(0, doc.length, (from) => void lines.push(folded.doc.lineAt(from).number));
    return lines;
  };

  it("restores a fold whose line moved by up to 8 lines, and drops one that moved further", () => {
    const pad = (n: number) => "x\n".repeat(n);
    const stored = memory([{ line: 3, text: "## B" }]);
    expect(restoredLines(NOTE, stored)).toEqual([3]);
    expect(restoredLines(pad(5) + NOTE, stored)).toEqual([8]);
    expect(restoredLines(NOTE.replace("# A\ntext\n", ""), stored)).toEqual([1]);
    expect(restoredLines(pad(9) + NOTE, stored)).toEqual([]);
  });

  it("restores nothing from a text it cannot read, and skips entries it cannot use", () => {
    for (const bad of ["not json", "null", '{"v":2,"folds":[{"line":1,"text":"# A"}]}', '{"v":1}']) {
      expect(restoredLines(NOTE, bad), bad).toEqual([]);
    }
    const mixed = memory([
      { line: "1", text: "# A" },
      { line: 2, text: "text" },
      { line: 3 },
      { line: 3, text: "## B" },
    ]);
    expect(restoredLines(NOTE, mixed)).toEqual([3]);
  });

  it("parses a long note to its end at the opening only when its memory holds a fold", () => {
    const long = NOTE + "Plain text line that goes on a while.\n\n".repeat(2_000);
    for (const [stored, folded] of [
      [memory([]), []],
      [memory([{ line: 3, text: "## B" }]), [3]],
    ] as const) {
      view = new EditorView({ state: createEditorState({ doc: long }), parent: document.body });
      // A budget no busy machine runs out of: what is checked is whether the parse is asked at all.
      restoreFoldsInView(view, stored, 60_000);
      const lines: number[] = [];
      foldedRanges(view.state).between(0, long.length, (from) => void lines.push(view!.state.doc.lineAt(from).number));
      expect(lines).toEqual(folded);
      expect(syntaxTreeAvailable(view.state, long.length)).toBe(folded.length > 0);
      view.destroy();
      view = null;
    }
  });

  /** The note in a view whose fold memory saves into `saves`, parsed to its end. */
  const foldingView = (saves: string[]) => {
    const made = new EditorView({
      state: createEditorState({ doc: NOTE, extraExtensions: [foldMemoryListener((t) => saves.push(t))] }),
      parent: document.body,
    });
    forceParsing(made, NOTE.length, 5000);
    return made;
  };

  it("saves once, 500 ms after the last of several folds, one entry per folded line", () => {
    vi.useFakeTimers();
    const saves: string[] = [];
    view = foldingView(saves);
    for (const start of ["# A", "## B", "- item"]) {
      const range = foldableRange(view.state, view.state.doc.line(lineOf(NOTE, start)))!;
      view.dispatch({ effects: foldEffect.of(range) });
      vi.advanceTimersByTime(300);
    }
    vi.advanceTimersByTime(199);
    expect(saves).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(saves).toEqual([foldMemoryText(view.state)]);
    expect(JSON.parse(saves[0])).toEqual({
      v: 1,
      folds: [
        { line: 1, text: "# A" },
        { line: 3, text: "## B" },
        { line: 5, text: "- item" },
      ],
    });
  });

  it("makes a waiting save at once when asked, as a closed note's editor leaves the page, and only once", () => {
    vi.useFakeTimers();
    const saves: string[] = [];
    view = foldingView(saves);
    view.dispatch({ effects: foldEffect.of(foldableRange(view.state, view.state.doc.line(1))!) });
    flushFoldMemory(view);
    expect(saves).toEqual([foldMemoryText(view.state)]);
    vi.advanceTimersByTime(1_000);
    view.destroy();
    view = null;
    expect(saves).toHaveLength(1);
  });
});

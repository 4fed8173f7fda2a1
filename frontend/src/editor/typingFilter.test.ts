import { afterEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { EditorView } from "@codemirror/view";
import { yCollab, ySyncFacet } from "y-codemirror.next";
import { createEditorState } from "./editorSetup";
import { commonEnds } from "./typingFilter";
import { editorInputSignal } from "./editorInputSignal";

let view: EditorView | null = null;
afterEach(() => view?.destroy());

function bound(text: string, extra: Parameters<typeof createEditorState>[0]["extraExtensions"] = []) {
  const ytext = new Y.Doc().getText("content");
  ytext.insert(0, text);
  const deltas: unknown[] = [];
  ytext.observe((event) => deltas.push(event.delta));
  view = new EditorView({
    state: createEditorState({
      doc: text,
      collab: true,
      extraExtensions: [yCollab(ytext, null, { undoManager: false }), ...extra],
    }),
    parent: document.body,
  });
  return { view, ytext, deltas };
}

describe("the typing filter", () => {
  it("turns a typed replacement of a word by itself plus a letter into one inserted letter", () => {
    const { view, ytext, deltas } = bound("say word here");
    view.dispatch({ changes: { from: 4, to: 8, insert: "words" }, userEvent: "input.type" });
    expect(ytext.toString()).toBe("say words here");
    expect(deltas).toEqual([[{ retain: 8 }, { insert: "s" }]]);
  });

  it("leaves compositions and other changes whole", () => {
    const { view, deltas } = bound("say word here");
    view.dispatch({ changes: { from: 4, to: 8, insert: "words" }, userEvent: "input.type.compose" });
    view.dispatch({ changes: { from: 0, to: 3, insert: "sat" }, userEvent: "input.paste" });
    expect(deltas).toEqual([
      [{ retain: 4 }, { delete: 4 }, { insert: "words" }],
      [{ delete: 3 }, { insert: "sat" }],
    ]);
  });

  it("never cuts inside a surrogate pair", () => {
    const cases: [string, string, { prefix: number; suffix: number }][] = [
      ["\u{1F600}", "\u{1F603}", { prefix: 0, suffix: 0 }],
      ["a\u{1F600}", "a\u{1F600}b", { prefix: 3, suffix: 0 }],
      ["\u{1F600}x", "\u{1F680}x", { prefix: 0, suffix: 1 }],
      ["\u{10400}", "\u{10C00}", { prefix: 0, suffix: 0 }],
      ["abc", "abXc", { prefix: 2, suffix: 1 }],
      ["aa", "aaa", { prefix: 2, suffix: 0 }],
    ];
    for (const [removed, inserted, ends] of cases) expect(commonEnds(removed, inserted), inserted).toEqual(ends);
  });
});

describe("the typing signal to the note bridge", () => {
  function signalled(text: string) {
    const calls: string[] = [];
    const origins: unknown[] = [];
    const bridge = {
      editorInput: (origin: unknown, typed: boolean) => (origins.push(origin), calls.push(`input ${typed}`)),
      endEditorInput: () => calls.push("end"),
    };
    const { view } = bound(text, [editorInputSignal(bridge)]);
    return { view, calls, origins };
  }

  it("reports keystrokes and input-method compositions as typing, pastes and commands not", () => {
    const { view, calls, origins } = signalled("ab");
    view.dispatch({ changes: { from: 2, insert: "c" }, userEvent: "input.type" });
    view.dispatch({ changes: { from: 3, insert: "hello" }, userEvent: "input.paste" });
    view.dispatch({ changes: { from: 0, to: 1 }, userEvent: "delete.backward" });
    // A composition that rewrites its own range several times.
    const at = view.state.doc.length;
    view.dispatch({ changes: { from: at, insert: "k" }, userEvent: "input.type.compose.start" });
    view.dispatch({ changes: { from: at, to: at + 1, insert: "か" }, userEvent: "input.type.compose" });
    view.dispatch({ changes: { from: at, to: at + 1, insert: "漢字です" }, userEvent: "input.type.compose" });
    expect(calls).toEqual([
      "input true",
      "end",
      "input false",
      "end",
      "input false",
      "end",
      ...Array(3).fill(["input true", "end"]).flat(),
    ]);
    expect(origins.every((o) => o === view.state.facet(ySyncFacet))).toBe(true);
    view.destroy();
    expect(calls.at(-1)).toBe("end");
  });

  it("does not count a typed run that repeats deleted text as typing", () => {
    const { view, calls } = signalled("abcdef");
    view.dispatch({ changes: { from: 0, to: 6, insert: "x" }, userEvent: "input.type" });
    view.dispatch({ changes: { from: 0, to: 1, insert: "abcd" }, userEvent: "input.type" });
    expect(calls).toEqual(["input true", "end", "input false", "end"]);
  });
});

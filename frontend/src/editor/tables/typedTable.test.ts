import { afterEach, describe, expect, it } from "vitest";
import { EditorView } from "@codemirror/view";
import { forceParsing } from "@codemirror/language";
import { createEditorState } from "../editorSetup";

let view: EditorView | null = null;
afterEach(() => view?.destroy());

/** Tells the editor's state that it gained or lost focus, as the view does. */
function setFocus(v: EditorView, focusing: boolean) {
  const effects = v.state.facet(EditorView.focusChangeEffect).flatMap((f) => f(v.state, focusing) ?? []);
  v.dispatch({ effects });
}

function focusedEditor(doc: string) {
  view = new EditorView({ state: createEditorState({ doc }), parent: document.body });
  setFocus(view, true);
  view.dispatch({ selection: { anchor: doc.length } });
  return view;
}

/** Types `text` at the cursor one character at a time, as the keyboard does. */
function type(v: EditorView, text: string) {
  for (const ch of text) {
    const head = v.state.selection.main.head;
    v.dispatch({
      changes: { from: head, insert: ch },
      selection: { anchor: head + 1 },
      userEvent: ch === "\n" ? "input" : "input.type",
    });
    forceParsing(v, v.state.doc.length, 5000);
  }
}

const widgets = (v: EditorView) => v.dom.querySelectorAll(".cm-md-table").length;

describe("a table being typed", () => {
  const TABLE = "| a | b |\n| --- | --- |\n| c | d |";

  it("shows as text while the cursor is in it or on the blank line after it, then as the widget", () => {
    const v = focusedEditor("Intro\n\n");
    type(v, TABLE);
    expect(widgets(v)).toBe(0);
    type(v, "\n");
    expect(widgets(v)).toBe(0);
    expect(v.state.doc.toString()).toBe(`Intro\n\n${TABLE}\n`);
    // Moving the cursor to another line lets the widget take over.
    v.dispatch({ selection: { anchor: 0 } });
    expect(widgets(v)).toBe(1);
  });

  it("inside a list item shows as the widget once the cursor leaves it", () => {
    const v = focusedEditor("- shopping\n  ");
    type(v, TABLE.replaceAll("\n", "\n  "));
    expect(widgets(v)).toBe(0);
    v.dispatch({ selection: { anchor: 0 } });
    expect(widgets(v)).toBe(1);
  });

  it.each([
    ["a blank line and a paragraph", "\n\nDone", 1],
    ["a new row", "\n| e | f |", 0],
  ])("with %s typed after it shows %i widgets", (_what, more, shown) => {
    const v = focusedEditor("");
    type(v, TABLE + more);
    expect(widgets(v)).toBe(shown);
  });

  it("keeps its text while the cursor moves inside it, and shows the widget when the editor loses focus", () => {
    const v = focusedEditor("");
    type(v, TABLE);
    v.dispatch({ selection: { anchor: 3 } });
    expect(widgets(v)).toBe(0);
    setFocus(v, false);
    expect(widgets(v)).toBe(1);
  });

  it("is not started by an edit of the table widget itself", () => {
    const v = focusedEditor(`${TABLE}\n\nafter`);
    forceParsing(v, v.state.doc.length, 5000);
    v.dispatch({ changes: { from: 2, to: 3, insert: "x" }, userEvent: "input.table" });
    expect(widgets(v)).toBe(1);
  });

  it.each([
    ["after", "top\n| a | b |\n| --- | --- |\n| 1 | 2 |", -1, "top\n| a | b |\n| --- | --- |\n| 1 | 2 |x"],
    [
      "before",
      "top\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\nend",
      4,
      "top\nx| a | b |\n| --- | --- |\n| 1 | 2 |\n\nend",
    ],
  ])("takes a key typed with the cursor just %s the widget into the text there", (_where, doc, at, expected) => {
    const v = focusedEditor(doc);
    forceParsing(v, doc.length, 5000);
    v.dispatch({ selection: { anchor: at < 0 ? doc.length : at } });
    expect(widgets(v)).toBe(1);
    v.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "x", bubbles: true, cancelable: true }));
    expect(v.state.doc.toString()).toBe(expected);
    expect(widgets(v)).toBe(0);
  });

  it("keeps the cursor out of the tables shown as widgets, and only out of those", () => {
    const doc = "<div>box</div>\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\nend";
    const v = focusedEditor(doc);
    forceParsing(v, doc.length, 5000);
    v.dispatch({ selection: { anchor: doc.length } });
    const spans: [number, number][] = [];
    for (const ranges of v.state.facet(EditorView.atomicRanges))
      ranges(v).between(0, doc.length, (from, to) => void spans.push([from, to]));
    const table = doc.indexOf("| a");
    expect(spans).toEqual([[table, doc.indexOf("\n\nend")]]);
  });
});

import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { holdPastePlace, pastePlaces } from "./pastePlace";

let view: EditorView | null = null;
afterEach(() => view?.destroy());

/** A view of `doc` with the selection `[anchor, head]`. */
function editor(doc: string, anchor: number, head = anchor) {
  view = new EditorView({
    state: EditorState.create({ doc, selection: EditorSelection.single(anchor, head), extensions: [pastePlaces] }),
    parent: document.body,
  });
  return view;
}

describe("a held paste place", () => {
  it.each([
    // [case, doc, selection, what happens while the picture is saved, the note after, caret after]
    ["nothing happens: the link goes at the caret", "ab", [1, 1], () => {}, "a[P]b", 4],
    [
      "typed at the caret: the keys follow the link",
      "ab",
      [1, 1],
      (v: EditorView) => v.dispatch(v.state.replaceSelection("xy")),
      "a[P]xyb",
      6,
    ],
    [
      "typed before the place: the place moves on",
      "ab",
      [1, 1],
      (v: EditorView) => v.dispatch({ changes: { from: 0, insert: "zz" } }),
      "zza[P]b",
      6,
    ],
    ["a selection is replaced", "abcd", [1, 3], () => {}, "a[P]d", 4],
    [
      "typed at a selection's edges: kept beside the link",
      "abcd",
      [1, 3],
      (v: EditorView) =>
        v.dispatch({
          changes: [
            { from: 1, insert: "<" },
            { from: 3, insert: ">" },
          ],
          selection: { anchor: 0 },
        }),
      "a<[P]>d",
      0,
    ],
    [
      "the text around it deleted: the link stays where it was",
      "abcd",
      [2, 2],
      (v: EditorView) => v.dispatch({ changes: { from: 1, to: 3 } }),
      "a[P]d",
      4,
    ],
  ] as const)("%s", (_, doc, [anchor, head], meanwhile, after, caret) => {
    const v = editor(doc, anchor, head);
    const place = holdPastePlace(v);
    meanwhile(v);
    place.put("[P]");
    expect(v.state.doc.toString()).toBe(after);
    expect(v.state.selection.main.head).toBe(caret);
  });

  it("puts nothing when the picture was not saved, and lets the place go", () => {
    const v = editor("ab", 1);
    const place = holdPastePlace(v);
    place.put(null);
    place.put("[P]");
    expect(v.state.doc.toString()).toBe("ab");
  });
});

import { afterEach, expect, it } from "vitest";
import { EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { codeFolding, foldEffect, forceParsing, syntaxHighlighting } from "@codemirror/language";
import { noteMarkdown } from "./noteMarkdown";
import { noteHighlightStyle } from "./noteHighlightStyle";
import { noteHighlighting } from "./noteHighlighting";

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

const DOC = [
  "# Title",
  "Some **bold *both*** and `code`, a #tag, ==marked== and [a link](https://example.com).",
  "> quoted *words*",
  "> - in a list",
  "",
  "| a | b |",
  "| --- | --- |",
  "| **c** | d |",
  "",
  "- [ ] a task",
  "1. numbered ~~struck~~",
  "",
  "Setext",
  "===",
  "",
  "```js",
  "const x = 1;",
  "```",
  "%%comment%% and a\\*escape",
].join("\n");

const mount = (doc: string, highlighting: Extension) => {
  const view = new EditorView({
    state: EditorState.create({ doc, extensions: [noteMarkdown(), codeFolding(), highlighting] }),
    parent: document.body,
  });
  views.push(view);
  forceParsing(view, doc.length, 5000);
  return view;
};

it("marks the note as the editor's own highlighter does, over a screen cut in pieces and after a key", () => {
  const ours = mount(DOC, noteHighlighting(noteHighlightStyle));
  const theirs = mount(DOC, syntaxHighlighting(noteHighlightStyle));
  const fold = foldEffect.of({ from: DOC.indexOf("| b |"), to: DOC.indexOf("- [ ]") - 2 });
  for (const view of [ours, theirs]) view.dispatch({ effects: fold });
  expect(ours.visibleRanges.length).toBeGreaterThan(1);
  expect(ours.contentDOM.innerHTML).toBe(theirs.contentDOM.innerHTML);
  // Each view's parse of the key may stop at its time budget on a busy machine; until it catches up
  // both keep their mapped marks, so they are compared once parsed.
  for (const view of [ours, theirs]) {
    view.dispatch({ changes: { from: DOC.indexOf("bold"), insert: "x" } });
    forceParsing(view, view.state.doc.length, 5000);
  }
  expect(ours.contentDOM.innerHTML).toBe(theirs.contentDOM.innerHTML);
  expect(ours.contentDOM.querySelectorAll("span[class]").length).toBeGreaterThan(10);
});

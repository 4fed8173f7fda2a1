import { afterEach, expect, it, vi } from "vitest";
import { EditorView } from "@codemirror/view";
import { forceParsing, syntaxTree } from "@codemirror/language";
import { createEditorState } from "./editorSetup";

let view: EditorView | null = null;
afterEach(() => view?.destroy());

/** Whether the word `word` on the line holding `line` is drawn in a span of its own with a class. */
function marked(v: EditorView, line: string, word: string): boolean {
  const row = [...v.contentDOM.querySelectorAll(".cm-line")].find((l) => l.textContent?.includes(line));
  return [...(row?.querySelectorAll("span") ?? [])].some((s) => s.textContent === word && s.className !== "");
}

it("highlights a fence's code in its language once the pack has come, in a quote too; unknown fences stay plain", async () => {
  const doc =
    "```js\nconst x = 1;\n```\n\n```nosuch\nconst y = 2;\n```\n\n> ```js\n> let w = 0;\n> const z = 3;\n> ```\n";
  view = new EditorView({ state: createEditorState({ doc }), parent: document.body });
  forceParsing(view, doc.length, 5000);
  await vi.waitFor(() => expect(marked(view!, "const x", "const")).toBe(true), { timeout: 10_000 });
  expect(marked(view, "const y", "const")).toBe(false);
  expect(marked(view, "const z", "const")).toBe(true);
  // An edit of the code draws the new text in its language too.
  const at = doc.indexOf("const x");
  view.dispatch({ changes: { from: at, to: at + 5, insert: "let" } });
  expect(marked(view, "let x", "let")).toBe(true);
});

it("highlights the HTML on screen as HTML, the note's tree holding none of it", async () => {
  const doc = 'A <span class="x">word</span> in a line.\n\n<!-- a comment -->\n\n> <div\n> id="y">\n';
  view = new EditorView({ state: createEditorState({ doc }), parent: document.body });
  forceParsing(view, doc.length, 5000);
  const tree = syntaxTree(view.state);
  expect(tree.resolveInner(doc.indexOf("span") + 1, 1).name).toBe("HTMLTag");
  expect(tree.resolveInner(doc.indexOf("div") + 1, 1).name).toBe("HTMLBlock");
  // The brackets of a tag are marked as HTML marks them; the markdown tree leaves a tag unmarked.
  await vi.waitFor(() => expect(marked(view!, "A ", "<")).toBe(true), { timeout: 10_000 });
  expect(marked(view, "A ", "</")).toBe(true);
  expect(marked(view, "a comment", "<!-- a comment -->")).toBe(true);
});

import { afterEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { yCollab, yUndoManagerKeymap } from "y-codemirror.next";
import { EditorSelection, EditorState } from "@codemirror/state";
import { keymap, runScopeHandlers, EditorView } from "@codemirror/view";
import { forceParsing, syntaxTree } from "@codemirror/language";
import { createEditorState } from "./editorSetup";
import { openingPairs } from "./lineEndings";
import { findFrontmatterBlock } from "./properties/frontmatter";

let view: EditorView | null = null;
afterEach(() => view?.destroy());

/** A rich (or plain) editor bound to a Yjs text holding `text`, as the pane builds it. */
function bound(text: string, plainText = false) {
  const doc = new Y.Doc();
  const ytext = doc.getText("content");
  ytext.insert(0, text);
  const undoManager = new Y.UndoManager(ytext);
  view = new EditorView({
    state: createEditorState({
      doc: ytext.toString(),
      collab: true,
      plainText,
      extraExtensions: [yCollab(ytext, null, { undoManager }), keymap.of(yUndoManagerKeymap)],
    }),
    parent: document.body,
  });
  const v = view;
  const agree = () => expect(v.state.doc.toString()).toBe(ytext.toString());
  return { v, ytext, undoManager, agree };
}

const key = (v: EditorView, name: string, mods: KeyboardEventInit = {}) =>
  runScopeHandlers(v, new KeyboardEvent("keydown", { key: name, bubbles: true, ...mods }), "editor");

function typeAtCursor(v: EditorView, text: string) {
  const at = v.state.selection.main.head;
  v.dispatch({ changes: { from: at, insert: text }, selection: { anchor: at + text.length }, userEvent: "input.type" });
}

const NOTE = "# Crlf\r\n\r\nfirst line\r\nsecond line\r\nthird line\r\n";

describe("a note with Windows line endings", () => {
  it.each([false, true])("takes typing where it shows, at a line's end and in its middle (plain: %s)", (plain) => {
    const { v, ytext, agree } = bound(NOTE, plain);
    v.dispatch({ selection: { anchor: v.state.doc.line(5).from } });
    expect(key(v, "End")).toBe(true);
    // End stops before the hidden "\r".
    expect(v.state.selection.main.head).toBe(NOTE.indexOf("third line") + "third line".length);
    typeAtCursor(v, " END");
    v.dispatch({ selection: { anchor: NOTE.indexOf("second") + 3 } });
    typeAtCursor(v, "X");
    expect(ytext.toString()).toBe("# Crlf\r\n\r\nfirst line\r\nsecXond line\r\nthird line END\r\n");
    agree();
  });

  it("inserts \\r\\n for Enter, pasted text and writes at a line's end, and deletes a break whole", () => {
    const { v, ytext, agree } = bound(NOTE);
    const mid = NOTE.indexOf("first") + 5;
    v.dispatch({ selection: { anchor: mid } });
    expect(key(v, "Enter")).toBe(true);
    expect(ytext.toString()).toContain("first\r\nline\r\n");
    v.dispatch({
      changes: { from: v.state.selection.main.head, insert: "p1\np2\r\np3" },
      userEvent: "input.paste",
    });
    expect(ytext.toString()).toContain("first\r\np1\r\np2\r\np3line\r\n");
    // Code that writes at a line's end (`line.to`, after its "\r") still ends the line with "\r\n".
    const heading = v.state.doc.line(1);
    v.dispatch({ changes: { from: heading.to, insert: " title" } });
    v.dispatch({ changes: { from: v.state.doc.line(1).to, insert: "\nadded" } });
    expect(ytext.toString().startsWith("# Crlf title\r\nadded\r\n\r\nfirst\r\n")).toBe(true);
    // Backspace at a line's start and Delete at a line's end take the "\r\n" as one.
    v.dispatch({ selection: { anchor: v.state.doc.line(2).from } });
    expect(key(v, "Backspace")).toBe(true);
    v.dispatch({ selection: { anchor: v.state.doc.line(1).to - 1 } });
    expect(key(v, "Delete")).toBe(true);
    expect(ytext.toString().startsWith("# Crlf titleadded\r\nfirst\r\n")).toBe(true);
    agree();
    expect(/\r(?!\n)|(?<!\r)\n/.test(ytext.toString())).toBe(false);
  });

  it("moves over a \\r\\n as one and never rests inside it", () => {
    const { v } = bound("ab\r\ncd\r\n");
    const at = (pos: number) => v.dispatch({ selection: { anchor: pos } });
    const head = () => v.state.selection.main.head;
    at(2);
    expect(key(v, "ArrowRight")).toBe(true);
    expect(head()).toBe(4);
    expect(key(v, "ArrowLeft")).toBe(true);
    expect(head()).toBe(2);
    key(v, "ArrowRight", { shiftKey: true });
    expect([v.state.selection.main.anchor, head()]).toEqual([2, 4]);
    // A click past a line's end, or a selection set inside the pair, rests before the "\r".
    v.dispatch({ selection: { anchor: 7 }, userEvent: "select.pointer" });
    expect(head()).toBe(6);
    v.dispatch({ selection: { anchor: 0, head: 3 } });
    expect([v.state.selection.main.anchor, head()]).toEqual([0, 2]);
  });

  it("draws no \\r, and follows remote edits and undo with the carets where they were", () => {
    const { v, ytext, undoManager, agree } = bound(NOTE);
    expect(v.contentDOM.textContent).not.toContain("\r");
    v.dispatch({ selection: { anchor: NOTE.indexOf("third line") + 10 } });
    typeAtCursor(v, "!");
    undoManager.stopCapturing();
    // A peer adds lines above: the cursor keeps its place before the "\r".
    ytext.doc!.transact(() => ytext.insert(0, "peer\r\npeer\r\n"), "peer");
    agree();
    const head = v.state.selection.main.head;
    expect(v.state.sliceDoc(head - 11, head + 2)).toBe("third line!\r\n");
    undoManager.undo();
    expect(ytext.toString()).toBe("peer\r\npeer\r\n" + NOTE);
    agree();
    expect(v.contentDOM.textContent).not.toContain("\r");
  });

  it.each([
    ["Alt+Up", "alpha\r\nbeta\r\ngamma\r\n", [["ArrowUp", { altKey: true }]], "beta\r\nalpha\r\ngamma\r\n"],
    [
      "Alt+Up then Alt+Down",
      "alpha\r\nbeta\r\ngamma\r\n",
      [
        ["ArrowUp", { altKey: true }],
        ["ArrowDown", { altKey: true }],
      ],
      "alpha\r\nbeta\r\ngamma\r\n",
    ],
    ["Alt+Down", "alpha\r\nbeta\r\ngamma\r\n", [["ArrowDown", { altKey: true }]], "alpha\r\ngamma\r\nbeta\r\n"],
    [
      "Shift+Alt+Up",
      "alpha\r\nbeta\r\ngamma\r\n",
      [["ArrowUp", { altKey: true, shiftKey: true }]],
      "alpha\r\nbeta\r\nbeta\r\ngamma\r\n",
    ],
  ] as [string, string, [string, KeyboardEventInit][], string][])(
    "moves and copies lines with their endings whole: %s",
    (_name, text, keys, expected) => {
      const { v, ytext, agree } = bound(text);
      v.dispatch({ selection: { anchor: text.indexOf("beta") + 2 } });
      for (const [name, mods] of keys) expect(key(v, name, mods)).toBe(true);
      expect(ytext.toString()).toBe(expected);
      agree();
    },
  );

  it.each([
    ["ab\r\ncd\r\n", "X\r\nY", "abX\r\ncdY\r\n"],
    ["ab\ncd\n", "X\r\nY", "abX\ncdY\n"],
    ["ab\r\ncd\r\n", "X\nY", "abX\r\ncdY\r\n"],
    // Not a line per cursor: each cursor takes the whole text, its breaks the note's.
    ["ab\r\ncd\r\n", "X\r\nY\r\nZ", "abX\r\nY\r\nZ\r\ncdX\r\nY\r\nZ\r\n"],
  ])("pastes %j's lines one to a cursor from a clipboard holding %j", (text, clip, expected) => {
    const { v, ytext, agree } = bound(text);
    v.dispatch({
      selection: EditorSelection.create([EditorSelection.cursor(2), EditorSelection.cursor(text.indexOf("cd") + 2)]),
    });
    const clipboardData = new DataTransfer();
    clipboardData.setData("text/plain", clip);
    v.contentDOM.dispatchEvent(new ClipboardEvent("paste", { clipboardData, bubbles: true, cancelable: true }));
    expect(ytext.toString()).toBe(expected);
    agree();
  });

  it("takes up the Windows endings a peer brings into a note that opened with none", () => {
    const { v, ytext, agree } = bound("alpha\nbeta\n");
    ytext.doc!.transact(() => {
      ytext.delete(0, ytext.length);
      ytext.insert(0, NOTE);
    }, "peer");
    agree();
    expect(v.contentDOM.textContent).not.toContain("\r");
    v.dispatch({ selection: { anchor: v.state.doc.line(3).from } });
    expect(key(v, "End")).toBe(true);
    expect(v.state.selection.main.head).toBe(NOTE.indexOf("first line") + "first line".length);
    expect(key(v, "Enter")).toBe(true);
    expect(ytext.toString()).toBe(NOTE.replace("first line", "first line\r\n"));
  });

  it("keeps Unix endings Unix, and mixed endings uncorrupted", () => {
    const { v, ytext } = bound("a\nb\n");
    v.dispatch({ selection: { anchor: 1 } });
    v.dispatch({ changes: { from: 1, insert: "x\r\ny" }, userEvent: "input.paste" });
    expect(ytext.toString()).toBe("ax\ny\nb\n");
    v.destroy();
    const mixed = bound("one\r\ntwo\nthr\ree\r\n");
    mixed.v.dispatch({ selection: { anchor: "one\r\ntwo\nthr\ree".length } });
    typeAtCursor(mixed.v, "!");
    mixed.v.dispatch({ selection: { anchor: "one\r\ntwo".length } });
    typeAtCursor(mixed.v, "?");
    expect(mixed.ytext.toString()).toBe("one\r\ntwo?\nthr\ree!\r\n");
    mixed.agree();
  });

  it("parses a table, a heading, a quote and code as with \\n endings", () => {
    const lf = "intro\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\n# Head\n> quote\n\n```js\nx\n```\npara | x\n|---|---|\n";
    const trees = [lf, lf.replace(/\n/g, "\r\n")].map((text) => {
      const { v } = bound(text);
      forceParsing(v, v.state.doc.length, 5000);
      const tree = syntaxTree(v.state).toString();
      v.destroy();
      return tree;
    });
    expect(trees[1]).toBe(trees[0]);
    expect(trees[0]).toContain("Table(TableHeader");
  });

  it.each([
    ["none", "a\nb\n"],
    ["every line", "# A\r\n\r\nb\r\n"],
    ["a lone \\r in a line and at the end", "a\rb\r\nc\r"],
    ["\\r\\r\\n and a first empty line", "\r\nx\r\r\ny"],
    ["one long line", "x".repeat(5000) + "\r\n" + "y".repeat(5000)],
    ["thousands of lines, some \r\n", Array.from({ length: 3000 }, (_, i) => `l${i}${i % 3 ? "\r\n" : "\n"}`).join("")],
  ])("finds the text's \\r\\n pairs as it opens: %s", (_name, text) => {
    const doc = EditorState.create({ doc: text, extensions: EditorState.lineSeparator.of("\n") }).doc;
    const expected = [...text.matchAll(/\r\n/g)].map((m) => [m.index, m.index + 2]);
    expect(openingPairs(doc)).toEqual(expected);
  });

  it("finds a front matter block written with \\r\\n", () => {
    const { v } = bound("---\r\ntags: [a]\r\n---\r\nbody\r\n");
    const block = findFrontmatterBlock(v.state.doc);
    expect(block && v.state.sliceDoc(block.contentFrom, block.contentTo)).toBe("tags: [a]\r");
  });
});

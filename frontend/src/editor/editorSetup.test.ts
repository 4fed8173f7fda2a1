import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorView, runScopeHandlers } from "@codemirror/view";
import { completionStatus, currentCompletions, startCompletion } from "@codemirror/autocomplete";
import { forceParsing, syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import { createEditorState } from "./editorSetup";
import { hiddenMarks } from "./hiddenMarks";
import { frontmatterBlock } from "./frontmatterBlock";
import { activityListener } from "./activityListener";

let view: EditorView | null = null;
afterEach(() => view?.destroy());

const mount = (doc: string, plainText = false) =>
  (view = new EditorView({ state: createEditorState({ doc, plainText }), parent: document.body }));

/** Types `text` at the cursor as a key would. */
function typeAtCursor(v: EditorView, text: string) {
  const at = v.state.selection.main.head;
  v.dispatch({ changes: { from: at, insert: text }, selection: { anchor: at + text.length }, userEvent: "input.type" });
}

const ctrl = (key: string) => new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true });

describe("the editor factory", () => {
  it("builds the plain editor without live preview or completion, with search and the default keys", () => {
    const v = mount("# Title\n- a", true);
    expect(v.plugin(hiddenMarks)).toBeNull();
    expect(v.contentDOM.textContent).toContain("# Title");
    startCompletion(v);
    expect(completionStatus(v.state)).toBeNull();
    expect(runScopeHandlers(v, new KeyboardEvent("keydown", { key: "F3" }), "editor")).toBe(true);
    v.dispatch({ selection: { anchor: 0 } });
    expect(runScopeHandlers(v, new KeyboardEvent("keydown", { key: "End" }), "editor")).toBe(true);
    expect(v.state.selection.main.head).toBe("# Title".length);
  });

  it("builds the rich editor with the live preview", () => {
    const v = mount("# Title\n- a");
    forceParsing(v, v.state.doc.length, 5000);
    expect(v.plugin(hiddenMarks)).not.toBeNull();
    expect(v.contentDOM.textContent).toBe("Title• a");
  });

  it.each([false, true])("leaves Mod-f and Mod-g to the window (plain text: %s)", (plainText) => {
    const v = mount("text", plainText);
    expect(runScopeHandlers(v, ctrl("f"), "editor")).toBe(false);
    expect(runScopeHandlers(v, ctrl("g"), "editor")).toBe(false);
    expect(v.dom.querySelector(".cm-search")).toBeNull();
  });

  it("narrows the [[ list in the same update as the key typed, and closes it on ]]", async () => {
    const titles = ["Alpha", "Beta", "Alphabet"].map((title) => ({ path: `${title}.md`, title }));
    const v = (view = new EditorView({
      state: createEditorState({ doc: "See ", getTitles: () => titles }),
      parent: document.body,
    }));
    const type = (text: string) => typeAtCursor(v, text);
    const labels = () => currentCompletions(v.state).map((c) => c.label);
    v.dispatch({ selection: { anchor: 4 } });
    type("[[");
    await vi.waitFor(() => expect(labels()).toEqual(["Alpha", "Beta", "Alphabet"]));
    type("bet");
    expect(labels()).toEqual(["Beta", "Alphabet"]);
    type("a");
    expect(labels()).toEqual(["Beta"]);
    type("]");
    await vi.waitFor(() => expect(completionStatus(v.state)).toBeNull());
  });

  it("opens the [[ list within the task of the second [ once a first one was typed alone", async () => {
    const titles = ["Alpha", "Beta"].map((title) => ({ path: `${title}.md`, title }));
    const v = (view = new EditorView({
      state: createEditorState({ doc: "See ", getTitles: () => titles, getTags: () => [{ name: "tag", count: 1 }] }),
      parent: document.body,
    }));
    const labels = () => currentCompletions(v.state).map((c) => c.label);
    const aTask = () => new Promise((resolve) => setTimeout(resolve, 5));
    const microtasks = async () => {
      for (let i = 0; i < 20; i++) await Promise.resolve();
    };
    v.dispatch({ selection: { anchor: 4 } });
    typeAtCursor(v, "[");
    await aTask();
    expect(labels()).toEqual([]);
    typeAtCursor(v, "[");
    await microtasks();
    expect(labels()).toEqual(["Alpha", "Beta"]);
    typeAtCursor(v, "b");
    expect(labels()).toEqual(["Beta"]);

    // The second [ typed before any timer set by the first one's task ran.
    v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: "See " }, selection: { anchor: 4 } });
    await aTask();
    typeAtCursor(v, "[");
    await microtasks();
    typeAtCursor(v, "[");
    await microtasks();
    expect(labels()).toEqual(["Alpha", "Beta"]);

    // Another key after a lone [ offers what it begins, if anything, and Escape there goes on to
    // the editor's keys.
    v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: "See " }, selection: { anchor: 4 } });
    typeAtCursor(v, "[");
    await aTask();
    typeAtCursor(v, "a");
    await aTask();
    expect(completionStatus(v.state)).toBeNull();
    typeAtCursor(v, " [");
    await aTask();
    typeAtCursor(v, "#");
    await vi.waitFor(() => expect(labels()).toEqual(["#tag"]));
    typeAtCursor(v, " ");
    await aTask();
    typeAtCursor(v, " [");
    await aTask();
    expect(runScopeHandlers(v, new KeyboardEvent("keydown", { key: "Escape" }), "editor")).toBe(false);
    expect(completionStatus(v.state)).toBeNull();
    typeAtCursor(v, "[");
    await aTask();
    expect(labels()).toEqual(["Alpha", "Beta"]);
  });

  it("offers the tags after a # that follows no word, keeps them while the tag is typed, and closes after it", async () => {
    const tags = [
      { name: "work", count: 3 },
      { name: "home", count: 1 },
    ];
    const v = (view = new EditorView({
      state: createEditorState({ doc: "", getTitles: () => [], getTags: () => tags }),
      parent: document.body,
    }));
    const type = (text: string) => typeAtCursor(v, text);
    const labels = () => currentCompletions(v.state).map((c) => c.label);
    type("a#");
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(completionStatus(v.state)).toBeNull();
    type(" #");
    await vi.waitFor(() => expect(labels()).toEqual(["#work", "#home"]));
    type("wo");
    expect(labels()).toEqual(["#work"]);
    type(" ");
    await vi.waitFor(() => expect(completionStatus(v.state)).toBeNull());
  });

  it.each([
    ["a letter in a sentence", null, "See x"],
    ["one [", "pending", "See ["],
    ["a closed link", null, "See [[Alpha]]"],
    ["[[", "pending", "See [["],
    ["a / at a line's start", "pending", "/"],
    ["a # tag", "pending", "See #"],
  ])("after %s typed, completion is %s", (_, status, text) => {
    // Completion started on a key that cannot begin a list asks the sources a task later and
    // spends a second update of the editor on their "none".
    const v = (view = new EditorView({
      state: createEditorState({ doc: "", getTitles: () => [], getTags: () => [{ name: "tag", count: 1 }] }),
      parent: document.body,
    }));
    v.dispatch({ changes: { from: 0, insert: text.slice(0, -1) }, selection: { anchor: text.length - 1 } });
    typeAtCursor(v, text.slice(-1));
    expect(completionStatus(v.state)).toBe(status);
    expect(v.contentDOM.getAttribute("aria-autocomplete")).toBe("list");
  });

  it("adds no style rules to the page for a second editor", () => {
    // A rule added to the page's sheet restyles the whole page, and the sheet would grow with every note opened.
    const sheets = () => [...document.querySelectorAll("style")].map((s) => s.textContent).join("");
    mount("# One [[link]]\n---\n").destroy();
    const before = sheets();
    mount("# Two [[link]]\n---\n");
    expect(sheets()).toBe(before);
  });

  it("parses a long note to the end of the screen while idle after a jump into it, and not to its end", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date", "requestIdleCallback", "cancelIdleCallback"] });
    try {
      const v = mount("Some **words** and a #tag on a line of their own.\n\n".repeat(6_000));
      v.dispatch({ selection: { anchor: v.state.doc.length >> 1 }, scrollIntoView: true });
      await vi.advanceTimersByTimeAsync(60_000);
      expect(syntaxTree(v.state).length).toBeGreaterThanOrEqual(v.viewport.to);
      // A tree to the end would make every later key's change parse to the end.
      expect(syntaxTreeAvailable(v.state, v.state.doc.length)).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it("puts the first cursor after the frontmatter block when a header is given", () => {
    const doc = "---\na: 1\n---\nbody";
    const block = frontmatterBlock.of((s) => (s.doc.toString().startsWith("---\n") ? { from: 0, to: 11 } : null));
    const header = { path: "n.md" } as Parameters<typeof createEditorState>[0]["header"];
    const state = createEditorState({ doc, header, extraExtensions: [block] });
    expect(state.selection.main.head).toBe(12);
    expect(createEditorState({ doc, extraExtensions: [block] }).selection.main.head).toBe(0);
  });
});

describe("the activity listener", () => {
  it("writes the main cursor's line and the time on selection and document changes only", () => {
    const fields: unknown[] = [];
    const awareness = { setLocalStateField: (field: string, value: unknown) => fields.push([field, value]) };
    view = new EditorView({
      state: createEditorState({ doc: "a\nb\nc", extraExtensions: [activityListener(awareness, () => 42)] }),
      parent: document.body,
    });
    view.dispatch({ selection: { anchor: 4 } });
    view.dispatch({ changes: { from: 0, insert: "x\n" } });
    view.dispatch({ effects: [] });
    expect(fields).toEqual([
      ["activity", { line: 3, at: 42 }],
      ["activity", { line: 4, at: 42 }],
    ]);
  });
});

describe("Enter and Backspace in lists and quotes", () => {
  /** Types `keys` at the end of `doc`: "⏎" is Enter, "⌫" Backspace, anything else typed text. */
  function typed(doc: string, keys: string) {
    const v = mount(doc);
    v.dispatch({ selection: { anchor: doc.length } });
    for (const key of keys) {
      forceParsing(v, v.state.doc.length, 5000);
      const named = key === "⏎" ? "Enter" : key === "⌫" ? "Backspace" : null;
      if (named && runScopeHandlers(v, new KeyboardEvent("keydown", { key: named }), "editor")) continue;
      if (named === "Backspace") {
        const head = v.state.selection.main.head;
        v.dispatch({ changes: { from: head - 1, to: head }, userEvent: "delete.backward" });
      } else v.dispatch(v.state.replaceSelection(named ? "\n" : key));
    }
    return v.state.doc.toString();
  }

  it.each([
    ["- a", "⏎b⏎⏎c", "- a\n- b\nc"],
    ["1. a", "⏎b", "1. a\n2. b"],
    ["- [ ] a", "⏎b", "- [ ] a\n- [ ] b"],
    ["- top\n  - a", "⏎b", "- top\n  - a\n  - b"],
    ["- top\n  - a", "⏎⏎b", "- top\n  - a\n- b"],
    ["> quote", "⏎more", "> quote\n> more"],
    // An empty quote line ends the quote, with a blank line closing its paragraph.
    ["> quote", "⏎⏎after", "> quote\n\nafter"],
    ["> [!tip] Mind\n> text", "⏎⏎```", "> [!tip] Mind\n> text\n\n```"],
    ["> quote\n>", "⏎after", "> quote\n\nafter"],
    ["> quote\n>\n>", "⏎after", "> quote\n>\nafter"],
    ["> ", "⏎after", "after"],
    ["> > deep", "⏎⏎x", "> > deep\n>\n> x"],
    ["- > said", "⏎⏎x", "- > said\n\n  x"],
    ["> - one", "⏎⏎x", "> - one\n> x"],
    ["```\n> ", "⏎x", "```\n> \nx"],
    ["plain", "⏎next", "plain\nnext"],
    ["- a", "⏎⌫x", "- a\n  x"],
  ])("%j then %j gives %j", (doc, keys, expected) => {
    expect(typed(doc, keys)).toBe(expected);
  });
});

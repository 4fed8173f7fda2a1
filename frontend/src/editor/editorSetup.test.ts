import { afterEach, describe, expect, it } from "vitest";
import { EditorView, runScopeHandlers } from "@codemirror/view";
import { completionStatus, startCompletion } from "@codemirror/autocomplete";
import { forceParsing } from "@codemirror/language";
import { createEditorState } from "./editorSetup";
import { hiddenMarks } from "./hiddenMarks";
import { frontmatterBlock } from "./frontmatterBlock";

let view: EditorView | null = null;
afterEach(() => view?.destroy());

const mount = (doc: string, plainText = false) =>
  (view = new EditorView({ state: createEditorState({ doc, plainText }), parent: document.body }));

const ctrl = (key: string) => new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true });

describe("the editor factory", () => {
  it("builds the plain editor without live preview or completion, with search and the default keys", () => {
    const v = mount("# Title\n- a", true);
    expect(v.plugin(hiddenMarks)).toBeNull();
    expect(v.contentDOM.textContent).toContain("# Title");
    startCompletion(v);
    expect(completionStatus(v.state)).toBeNull();
    expect(runScopeHandlers(v, ctrl("f"), "editor")).toBe(true);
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

  it("puts the first cursor after the frontmatter block when a header is given", () => {
    const doc = "---\na: 1\n---\nbody";
    const block = frontmatterBlock.of((s) => (s.doc.toString().startsWith("---\n") ? { from: 0, to: 11 } : null));
    const header = { path: "n.md" } as Parameters<typeof createEditorState>[0]["header"];
    const state = createEditorState({ doc, header, extraExtensions: [block] });
    expect(state.selection.main.head).toBe(12);
    expect(createEditorState({ doc, extraExtensions: [block] }).selection.main.head).toBe(0);
  });
});

import { describe, expect, it } from "vitest";
import { EditorView } from "@codemirror/view";
import { createEditorState } from "./editorSetup";

describe("createEditorState", () => {
  it("builds the rich and the plain editor and mounts them", () => {
    for (const plainText of [false, true]) {
      const state = createEditorState({ doc: "# Title\n\n- a\n- b\n", plainText });
      const view = new EditorView({ state, parent: document.body });
      expect(view.state.doc.toString()).toBe("# Title\n\n- a\n- b\n");
      view.destroy();
    }
  });
});

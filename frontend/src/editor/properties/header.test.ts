import { afterEach, describe, expect, it, vi } from "vitest";
import { Compartment, EditorState } from "@codemirror/state";
import { EditorView, runScopeHandlers } from "@codemirror/view";
import { createEditorState } from "../editorSetup";
import { frontmatterView, propertiesMode, type PropertiesMode } from "./propertiesMode";
import { addProperty } from "./headerFocus";
import type { HeaderOptions } from "./header";

let view: EditorView | null = null;
afterEach(() => view?.destroy());

const header = (mode: PropertiesMode = "visible"): HeaderOptions => ({
  path: "Notes/Plan.md",
  mode,
  modeCompartment: new Compartment(),
  setPropertiesMode: vi.fn(),
  renameTo: vi.fn(async () => null),
  noteExists: vi.fn(async () => false),
  getPropertyKeys: () => [],
  getPropertyValues: () => [],
});

describe("the display of the frontmatter", () => {
  const state = (doc: string, mode: PropertiesMode, anchor = doc.length) =>
    EditorState.create({ doc, selection: { anchor }, extensions: propertiesMode.of(mode) });
  it.each<[string, PropertiesMode, number | undefined, string]>([
    ["---\na: 1\n---\nbody", "visible", undefined, "panel"],
    ["---\na: 1\n---\nbody", "hidden", undefined, "collapsed"],
    ["---\na: 1\n---\nbody", "source", undefined, "source"],
    ["---\na: 1\n---\nbody", "visible", 5, "source"],
    ["---\na: 1\n---\nbody", "visible", 0, "panel"],
    ["---\na: {b: 1}\n---\nbody", "visible", undefined, "invalid"],
    ["---\na: {b: 1}\n---\nbody", "hidden", undefined, "invalid"],
    ["no block", "visible", undefined, "source"],
  ])("%j in mode %s with the cursor at %s shows %s", (doc, mode, anchor, display) => {
    expect(frontmatterView(state(doc, mode, anchor)).display).toBe(display);
  });
});

describe("the header in the editor", () => {
  const mount = (doc: string, options = header()) =>
    (view = new EditorView({ state: createEditorState({ doc, header: options }), parent: document.body }));

  it("adds properties one after another with Mod-;", () => {
    const v = mount("Body");
    expect(runScopeHandlers(v, new KeyboardEvent("keydown", { key: ";", ctrlKey: true }), "editor")).toBe(true);
    expect(v.state.doc.toString()).toBe('---\nproperty: ""\n---\nBody');
    expect(addProperty(v)).toBe(true);
    expect(v.state.doc.toString()).toBe('---\nproperty: ""\nproperty 2: ""\n---\nBody');
  });

  it("adds nothing to a block it cannot read, or in a read-only note", () => {
    const odd = "---\na: |\n  x\n---\n";
    expect(addProperty(mount(odd))).toBe(false);
    expect(view!.state.doc.toString()).toBe(odd);
    const readOnly = new EditorView({
      state: EditorState.create({ doc: "x", extensions: EditorState.readOnly.of(true) }),
    });
    expect(addProperty(readOnly)).toBe(false);
    readOnly.destroy();
  });

  it("starts with the cursor after the block", () => {
    expect(mount("---\na: 1\n---\nbody").state.selection.main.head).toBe(13);
  });
});

import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Compartment, EditorState } from "@codemirror/state";
import { EditorView, runScopeHandlers } from "@codemirror/view";
import { createEditorState } from "../editorSetup";
import { frontmatterView, propertiesMode, type PropertiesMode } from "./propertiesMode";
import { addProperty } from "./headerFocus";
import { typeHeldInto, typingHeldForAnother } from "./typedAhead";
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

describe("the inline title", () => {
  const key = (field: HTMLTextAreaElement, name: string) =>
    act(() => {
      field.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));
    });

  // A rename that answers when the test says, as the host's round trip does.
  async function titleWithSlowRename(
    doc: string,
    refusal: string | null = null,
    beforeAnswer = (_v: EditorView) => {},
  ) {
    let answer = () => {};
    const renamed = new Promise<void>((resolve) => (answer = resolve));
    const options = { ...header(), renameTo: vi.fn(async () => (await renamed, refusal)) };
    const v = (view = new EditorView({ state: createEditorState({ doc, header: options }), parent: document.body }));
    // The test DOM answers a focused editor's selection at once, inside CodeMirror's own update;
    // the focus itself is the browser's (the end-to-end test types into it).
    const focus = vi.spyOn(v, "focus").mockImplementation(() => {});
    await vi.waitFor(() => expect(document.querySelector(".inline-title-input")).not.toBeNull());
    const field = document.querySelector<HTMLTextAreaElement>(".inline-title-input")!;
    act(() => {
      field.focus();
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(field, "Harbour");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await key(field, "Enter");
    // Typed at once, before the rename has answered.
    for (const name of ["B", "x", "Backspace", "o", "a", "t", "s"]) await key(field, name);
    expect(field.value).toBe("Harbour");
    beforeAnswer(v);
    await act(async () => answer());
    return { v, field, options, focus };
  }

  it("types what follows Enter into the body once the rename has answered", async () => {
    const { v, options, focus } = await titleWithSlowRename("First line");
    expect(options.renameTo).toHaveBeenCalledWith("Notes/Harbour.md");
    await vi.waitFor(() => expect(v.state.doc.toString()).toBe("BoatsFirst line"));
    expect(focus).toHaveBeenCalled();
    expect(v.state.selection.main.head).toBe(5);
  });

  it("holds what follows Enter for the note alone, at its old name and its new one, while the rename runs", async () => {
    const held: boolean[] = [];
    await titleWithSlowRename("First line", null, () =>
      held.push(...["Notes/Plan.md", "Notes/Harbour.md", "Notes/Other.md"].map(typingHeldForAnother)),
    );
    expect(held).toEqual([false, false, true]);
  });

  it("keeps what was typed in the title when the name is refused", async () => {
    const { v, field, focus } = await titleWithSlowRename("First line", "That name is taken.");
    await vi.waitFor(() => expect(field.value).toBe("HarbourBoats"));
    expect(v.state.doc.toString()).toBe("First line");
    expect(document.querySelector(".inline-title-warning")!.textContent).toBe("That name is taken.");
    expect(focus).not.toHaveBeenCalled();
  });

  it("leaves what was typed to the note's next editor when the name is refused after the title went", async () => {
    await titleWithSlowRename("First line", "That name is taken.", (v) => act(() => v.destroy()));
    await vi.waitFor(() => expect(document.querySelector(".inline-title-input")).toBeNull());
    const next = (view = new EditorView({ state: EditorState.create({ doc: "First line" }), parent: document.body }));
    expect(typeHeldInto(next, 0)).toBe(true);
    expect(next.state.doc.toString()).toBe("BoatsFirst line");
  });
});

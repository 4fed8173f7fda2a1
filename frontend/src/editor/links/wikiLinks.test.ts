// Following a wiki-link from the keyboard holds the keys typed meanwhile; the page's browser tests
// follow them into the opened note, these the cases the page rarely reaches.
import { afterEach, describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView, runScopeHandlers } from "@codemirror/view";
import { holdTyping, holdingTyping, takeTyping } from "../properties/typedAhead";
import { wikiLinks } from "./wikiLinks";

const typeKeys = (text: string) =>
  [...text].forEach((key) =>
    window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })),
  );

/** An editor on "See [[Plan]]" with the cursor in the link, and a follow that ends when told. */
function linkEditor() {
  let end = () => {};
  const followed: string[] = [];
  const onNavigate = (target: string) => {
    followed.push(target);
    return new Promise<void>((resolve) => (end = resolve));
  };
  const view = new EditorView({
    state: EditorState.create({ doc: "See [[Plan]]", selection: { anchor: 8 }, extensions: wikiLinks(onNavigate) }),
    parent: document.body,
  });
  const ctrlEnter = () =>
    runScopeHandlers(view, new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true }), "editor");
  return { view, followed, ctrlEnter, end: async () => (end(), await new Promise((r) => setTimeout(r, 0))) };
}

afterEach(() => {
  takeTyping();
  document.body.replaceChildren();
});

describe("keys typed while Ctrl+Enter follows a link", () => {
  it("go back into the editor at its cursor when the follow ends with it still on the page", async () => {
    const { view, followed, ctrlEnter, end } = linkEditor();
    expect(ctrlEnter()).toBe(true);
    typeKeys("ab");
    expect(view.state.doc.toString()).toBe("See [[Plan]]");
    await end();
    expect(followed).toEqual(["Plan"]);
    expect(view.state.doc.toString()).toBe("See [[Plaban]]");
    expect(holdingTyping()).toBe(false);
  });

  it("stay held for the next editor when the follow ends with this one gone", async () => {
    const { view, ctrlEnter, end } = linkEditor();
    ctrlEnter();
    typeKeys("ab");
    view.dom.remove();
    await end();
    expect(holdingTyping()).toBe(true);
    expect(takeTyping()).toBe("ab");
  });

  it("leave a hold already running (a rename's) to its owner", async () => {
    const { view, ctrlEnter, end } = linkEditor();
    const rename = holdTyping("x", null);
    ctrlEnter();
    typeKeys("ab");
    await end();
    expect(holdingTyping(rename)).toBe(true);
    expect(takeTyping()).toBe("xab");
    expect(view.state.doc.toString()).toBe("See [[Plan]]");
  });
});

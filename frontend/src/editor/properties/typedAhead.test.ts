// Keys held while a note reopens: typed where the editor takes them, and never dropped without a line.
import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { currentNotices, dismissNotice } from "../../bridge/notices";
import { endHoldOnMoveIn, holdTyping, holdingTyping, leaveTypingToNextEditor, typeHeldInto } from "./typedAhead";

const press = (key: string) =>
  window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
const typeKeys = (text: string) => [...text].forEach(press);
const lines = () => currentNotices().map((n) => n.text);

afterEach(() => {
  for (const notice of currentNotices()) dismissNotice(notice.id);
  vi.useRealTimers();
});

function editor(text: string, readOnly = false) {
  const view = new EditorView({
    state: EditorState.create({ doc: text, extensions: readOnly ? EditorState.readOnly.of(true) : [] }),
    parent: document.body,
  });
  return view;
}

describe("keys held for the editor a note reopens in", () => {
  it("holds AltGr characters and an editor's text's keys, and leaves shortcuts and keys pressed elsewhere (a field, a tree row, a note's property field) alone", () => {
    const field = document.body.appendChild(document.createElement("input"));
    const row = document.body.appendChild(Object.assign(document.createElement("div"), { tabIndex: -1 }));
    const title = document.body.appendChild(document.createElement("textarea"));
    const other = editor("");
    const property = other.contentDOM.appendChild(document.createElement("input"));
    title.focus();
    holdTyping();
    const passed = [
      { key: "@", ctrlKey: true, altKey: true, modifierAltGraph: true },
      { key: "x", ctrlKey: true },
      { key: "a" },
      { key: "q", target: field },
      { key: "Enter", target: row },
      { key: "r", target: property },
      { key: "b", target: title },
      { key: "c", target: document.body },
      { key: "d", target: other.contentDOM },
    ].filter(({ target = window, ...init }) =>
      target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })),
    );
    expect(passed.map((init) => init.key)).toEqual(["x", "q", "Enter", "r"]);
    const view = editor("");
    expect(typeHeldInto(view, 0)).toBe(true);
    expect(view.state.doc.toString()).toBe("@abcd");
    for (const gone of [view, other]) gone.destroy();
    field.remove();
    row.remove();
    title.remove();
  });

  it("types them at the kept place, and holds by number", () => {
    const first = holdTyping();
    typeKeys("ab");
    press("Backspace");
    typeKeys("c");
    expect(holdingTyping(first)).toBe(true);
    expect(holdingTyping(first + 1)).toBe(false);
    const view = editor("one\ntwo\n");
    expect(typeHeldInto(view, 4)).toBe(true);
    expect(view.state.doc.toString()).toBe("one\nactwo\n");
    expect(holdingTyping()).toBe(false);
    expect(lines()).toEqual([]);
    view.destroy();
  });

  it.each([
    ["its time runs out", () => vi.advanceTimersByTime(10_000)],
    ["the next editor never comes", () => (leaveTypingToNextEditor(5_000), vi.advanceTimersByTime(5_000))],
    ["the editor is read-only", () => typeHeldInto(editor("", true))],
  ])("shows what was not typed when %s", (_, end) => {
    vi.useFakeTimers();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    holdTyping();
    typeKeys("lost?");
    end();
    expect(holdingTyping()).toBe(false);
    expect(lines()).toEqual(["What you typed while the note reopened wasn't typed: “lost?”"]);
  });

  // A note with a title in its editor, the keyboard in the title and keys held after its Enter.
  // The test DOM answers a focused editor's selection inside CodeMirror's own update, so the
  // editor's focus is only its event here.
  function heldInTitle(text: string) {
    const view = editor(text);
    const focus = vi.spyOn(view, "focus").mockImplementation(() => {});
    const title = view.dom.insertBefore(document.createElement("textarea"), view.dom.firstChild);
    title.focus();
    const id = holdTyping("", null);
    const stop = endHoldOnMoveIn(view, id, 30_000);
    typeKeys("ab");
    return { view, id, stop, focus };
  }
  const focusIn = (view: EditorView) => view.contentDOM.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));

  it("ends when the person moves the keyboard into the note: what was held goes to the body's top, the rest where the caret is", async () => {
    const { view, id, stop } = heldInTitle("---\nk: v\n---\none\ntwo");
    // A focus the page gives (the note reopening) is not the person's move.
    focusIn(view);
    await Promise.resolve();
    expect(holdingTyping(id)).toBe(true);
    view.contentDOM.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    focusIn(view);
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    await Promise.resolve();
    expect(holdingTyping()).toBe(false);
    expect(view.state.doc.toString()).toBe("---\nk: v\n---\nabone\ntwo");
    expect(view.state.selection.main.head).toBe(view.state.doc.length);
    stop();
    view.destroy();
  });

  it("ends after its time in the note's body, which takes the keyboard from the title, or in the next editor once the note has left the page", () => {
    vi.useFakeTimers();
    const { view, focus } = heldInTitle("one\n");
    vi.advanceTimersByTime(30_000);
    expect(holdingTyping()).toBe(false);
    expect(view.state.doc.toString()).toBe("abone\n");
    expect(focus).toHaveBeenCalled();
    expect(view.state.selection.main.head).toBe(2);
    view.destroy();

    const gone = heldInTitle("one\n");
    gone.view.dom.remove();
    vi.advanceTimersByTime(30_000);
    expect(holdingTyping(gone.id)).toBe(true);
    const next = editor("two\n");
    expect(typeHeldInto(next)).toBe(true);
    expect(next.state.doc.toString()).toBe("abtwo\n");
    for (const done of [gone.view, next]) done.destroy();
  });
});

// Keys held while a note reopens: typed where the editor takes them, and never dropped without a line.
import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { currentNotices, dismissNotice } from "../../bridge/notices";
import { holdTyping, holdingTyping, leaveTypingToNextEditor, typeHeldInto } from "./typedAhead";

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
  it("holds AltGr characters, and leaves shortcuts and keys pressed elsewhere (a field, a tree row) alone", () => {
    const field = document.body.appendChild(document.createElement("input"));
    const row = document.body.appendChild(Object.assign(document.createElement("div"), { tabIndex: -1 }));
    const title = document.body.appendChild(document.createElement("textarea"));
    title.focus();
    holdTyping();
    const passed = [
      { key: "@", ctrlKey: true, altKey: true, modifierAltGraph: true },
      { key: "x", ctrlKey: true },
      { key: "a" },
      { key: "q", target: field },
      { key: "Enter", target: row },
      { key: "b", target: title },
      { key: "c", target: document.body },
    ].filter(({ target = window, ...init }) =>
      target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })),
    );
    expect(passed.map((init) => init.key)).toEqual(["x", "q", "Enter"]);
    const view = editor("");
    expect(typeHeldInto(view, 0)).toBe(true);
    expect(view.state.doc.toString()).toBe("@abc");
    view.destroy();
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
});

// The quit's save of the open note with keys still held for it (typed after the title's Enter
// while its rename runs): they reach the note's file before the page goes, also when the note
// is still reopening.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentNotices } from "../../bridge/notices";
import { vaultScopes } from "../../bridge/vaultScopes";
import { holdTyping, holdingTyping } from "../../editor/properties/typedAhead";
import { FakeHost } from "../../native/testing/fakeHost";
import { saveOpenNoteOnQuit } from "./noteSaves";
import { paneNotes } from "./paneNotes";

let host: FakeHost;
let uninstall: () => void;

beforeEach(() => {
  host = new FakeHost({ epoch: 3, notes: { "a.md": "alpha\n", "b.md": "---\ntags: x\n---\nbeta\n" } });
  host.answerEmptyStore();
  uninstall = host.install();
  vaultScopes.begin({ vaultPath: host.vault, vaultEpoch: 3 });
});

afterEach(async () => {
  await paneNotes.closeCurrent();
  vaultScopes.end();
  uninstall();
});

const typeKeys = (keys: string[]) =>
  keys.forEach((key) => window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));

describe("the quit's save of the open note", () => {
  it.each([
    ["a.md", "a.md", "typed\nalpha\n"],
    ["b.md", "b.md", "---\ntags: x\n---\ntyped\nbeta\n"],
    // Renamed from its title to c.md, the rename still running.
    ["a.md", ["c.md", "a.md"], "typed\nalpha\n"],
  ])("types the keys held for %s (%j) at its body's first line before its last save", async (path, meantFor, saved) => {
    await paneNotes.openNote(path, `doc-${path}`);
    holdTyping("", null, meantFor);
    typeKeys([..."typex", "Backspace", "d", "Enter"]);
    await saveOpenNoteOnQuit();
    expect(holdingTyping()).toBe(false);
    expect(host.notes.get(path)).toBe(saved);
  });

  it("waits a moment for the note the keys are held for while it reopens, and says so when none opens", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    holdTyping("", null, "a.md");
    typeKeys([..."late"]);
    const quit = saveOpenNoteOnQuit();
    await paneNotes.openNote("a.md", "doc-a.md");
    await quit;
    expect(host.notes.get("a.md")).toBe("latealpha\n");

    await paneNotes.closeCurrent();
    holdTyping("", null, "b.md");
    typeKeys([..."gone"]);
    await saveOpenNoteOnQuit();
    expect(holdingTyping()).toBe(false);
    expect(currentNotices().map((n) => n.text)).toContain(
      "What you typed while the note reopened wasn't typed: “gone”",
    );
  });

  it("types no key held for one note into another: the one open at the quit, or opening while it waits", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    holdTyping("", null, ["c.md", "b.md"]);
    typeKeys([..."late"]);
    const quit = saveOpenNoteOnQuit();
    await paneNotes.openNote("a.md", "doc-a.md");
    await quit;

    holdTyping("", null, "b.md");
    typeKeys([..."open"]);
    await saveOpenNoteOnQuit();
    expect(holdingTyping()).toBe(false);
    expect(host.notes.get("a.md")).toBe("alpha\n");
    const lines = currentNotices().map((n) => n.text);
    for (const text of ["late", "open"])
      expect(lines).toContain(`What you typed while the note reopened wasn't typed: “${text}”`);
  });
});

import { beforeEach, describe, expect, it } from "vitest";
import { oldNamesNoteDue, releaseNoteLines, takeJustUpdated } from "./releaseNotes";

describe("releaseNoteLines", () => {
  it("takes the running version's section, without markup", () => {
    const notes = "## v1.2.0\n- **Faster** sync\n<!-- internal -->\n\n## 1.1.0\n- Older";
    expect(releaseNoteLines(notes, "1.2.0")).toEqual(["Faster sync"]);
  });

  it("falls back to the first section, drops headings and asset lines, and keeps at most 5", () => {
    const notes = "## 2.0.0\n### Changes\n* one\n• two\n- three\nfour\nfive\nsix\nSee the assets below to download";
    expect(releaseNoteLines(notes, "9.9.9")).toEqual(["one", "two", "three", "four", "five"]);
    expect(releaseNoteLines("  - plain text  \n", "1.0.0")).toEqual(["plain text"]);
  });
});

describe("the notes after a restart", () => {
  beforeEach(() => localStorage.clear());

  it("shows the stored update only for the running version", () => {
    localStorage.setItem("context.justUpdated", JSON.stringify({ version: "0.7.0", notes: "- x" }));
    expect(takeJustUpdated(localStorage, "0.7.0")).toEqual({ version: "0.7.0", notes: "- x" });
    for (const stored of [
      JSON.stringify({ version: "0.6.2", notes: null }),
      "{not json",
      JSON.stringify({ notes: "x" }),
    ]) {
      localStorage.setItem("context.justUpdated", stored);
      expect(takeJustUpdated(localStorage, "0.7.0")).toBeNull();
      expect(localStorage.getItem("context.justUpdated")).toBeNull();
    }
  });

  it.each([
    { storage: { "context.lastRanVersion": "0.2.9" }, recent: 0, due: true },
    { storage: { "context.lastRanVersion": "v0.3" }, recent: 5, due: false },
    { storage: { "context.lastRanVersion": "0.2.0", "context.whatsNew.0.3.0": "1" }, recent: 0, due: false },
    { storage: {}, recent: 0, due: false },
    { storage: {}, recent: 1, due: true },
    { storage: { "context.lastVault": "/notes" }, recent: 0, due: true },
    { storage: { "context.knownSyncedVaults:abc": "[1]" }, recent: 0, due: true },
    { storage: { "context.accounts": "[]" }, recent: 0, due: false },
  ])("the renaming note with $storage and $recent recent channels: $due", ({ storage, recent, due }) => {
    for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    expect(oldNamesNoteDue(localStorage, "0.6.2", recent)).toBe(due);
    if (!due) expect(localStorage.getItem("context.lastRanVersion")).toBe("0.6.2");
  });
});

import { describe, expect, it } from "vitest";
import { noteSuggestions, shortenMiddle, sizeText, stopSyncingWords, trashToast } from "./syncPageWords";

describe("sizes and the recovery copies' toast", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1024 * 1023 + 1023, "1,023 KB"],
    [1024 * 1024, "1.0 MB"],
    [1.25 * 1024 ** 3, "1.3 GB"],
  ])("%d bytes read %s", (bytes, text) => expect(sizeText(bytes)).toBe(text));

  it.each([
    [{ filesRemoved: 0, bytesFreed: 0 }, "Nothing to empty"],
    [{ filesRemoved: 1, bytesFreed: 10 }, "Removed 1 copy · 10 B freed"],
    [{ filesRemoved: 1200, bytesFreed: 2048 }, "Removed 1,200 copies · 2 KB freed"],
    [null, "Nothing to empty"],
  ])("%j reads %s", (answer, text) => expect(trashToast(answer)).toBe(text));
});

describe("the note checker", () => {
  it("shortens a long path in the middle to the length asked, and leaves a short one", () => {
    const long = "Projects/Quarterly/2026/Planning meeting notes with everyone.md";
    const cut = shortenMiddle(long, 44);
    expect([...cut]).toHaveLength(44);
    expect(cut.startsWith("Projects/Quarterly/")).toBe(true);
    expect(cut.endsWith("with everyone.md")).toBe(true);
    expect(cut).toContain("…");
    expect(shortenMiddle("Plan.md", 44)).toBe("Plan.md");
  });

  it("suggests at most 8 notes matching the path or the title, case ignored", () => {
    const notes = Array.from({ length: 12 }, (_, i) => ({ path: `n${i}.md`, title: `Plan ${i}` }));
    notes.push({ path: "Ideas/PLANNING.md", title: "Ideas" }, { path: "Other.md", title: "Other" });
    expect(noteSuggestions(notes, "plan")).toHaveLength(8);
    expect(noteSuggestions(notes, "ideas/plan").map((n) => n.path)).toEqual(["Ideas/PLANNING.md"]);
    expect(noteSuggestions(notes, "  ")).toEqual([]);
  });
});

it("names the workspace's copy when stopping sync, or the server's copy when it is not known", () => {
  expect(stopSyncingWords("Notes", "Team").lines[2]).toBe(
    "Team's copy stays as it is, and you keep your access. Turn sync on again to rejoin.",
  );
  expect(stopSyncingWords("Notes", null).lines[2]).toMatch(/^The copy on the server stays as it is/);
});

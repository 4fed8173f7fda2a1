import { describe, expect, it } from "vitest";
import { historyToKeep, limitBadge, noteSuggestions, trashToast } from "./syncPageWords";

describe("the recovery copies' toast", () => {
  it.each([
    [{ filesRemoved: 0, bytesFreed: 0 }, "Nothing to empty"],
    [{ filesRemoved: 1, bytesFreed: 10 }, "Removed 1 copy · 10 B freed"],
    [{ filesRemoved: 1200, bytesFreed: 2048 }, "Removed 1,200 copies · 2 KB freed"],
    [null, "Nothing to empty"],
  ])("%j reads %s", (answer, text) => expect(trashToast(answer)).toBe(text));
});

describe("the note checker", () => {
  it("suggests at most 8 notes matching the path or the title, case ignored", () => {
    const notes = Array.from({ length: 12 }, (_, i) => ({ path: `n${i}.md`, title: `Plan ${i}` }));
    notes.push({ path: "Ideas/PLANNING.md", title: "Ideas" }, { path: "Other.md", title: "Other" });
    expect(noteSuggestions(notes, "plan")).toHaveLength(8);
    expect(noteSuggestions(notes, "ideas/plan").map((n) => n.path)).toEqual(["Ideas/PLANNING.md"]);
    expect(noteSuggestions(notes, "  ")).toEqual([]);
  });
});

it.each([
  [8_388_607, null],
  [8_388_608, "near the limit"],
  [10_485_760, "near the limit"],
  [10_485_761, "over the limit"],
])("a file of %d bytes is badged %s", (bytes, badge) => expect(limitBadge(bytes)).toBe(badge));

describe("the history a reclaim keeps", () => {
  it("keeps registered documents, local notes not registered yet and the open note, each once", () => {
    const keep = historyToKeep({
      docIdByPath: { "Plan.md": "d-plan", "Old/Plan.md": "d-plan" },
      titles: [{ id: "d-plan" }, { id: "local-new" }, { id: "" }],
      openNote: { id: "d-open" },
    });
    expect(keep.sort()).toEqual(["d-open", "d-plan", "local-new"]);
    expect(historyToKeep({ docIdByPath: {}, titles: [], openNote: null })).toEqual([]);
  });
});

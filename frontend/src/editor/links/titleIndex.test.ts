// @vitest-environment node
import { describe, expect, it } from "vitest";
import { TitleIndex } from "./titleIndex";

const notes = [
  { path: "work/Plan.md", title: "Plan" },
  { path: "home/Plan.md", title: "Plan" },
  { path: "2024-05-01.md", title: "Daily notes" },
  { path: "xa.md", title: "xa" },
  { path: "by.md", title: "by" },
];

describe("the title index", () => {
  it.each([
    ["plan", ["work/Plan.md", "home/Plan.md"]],
    ["2024-05", ["2024-05-01.md"]],
    ["daily", ["2024-05-01.md"]],
    // Neither across two notes nor from a title into its stem.
    ["ab", []],
    ["daily notes2024", []],
    ["", notes.map((n) => n.path)],
  ])("finds %j in titles and stems, in list order", (query, paths) => {
    expect(new TitleIndex().search(notes, query).map((hit) => hit.path)).toEqual(paths);
  });

  it("keeps to the limit and follows a changed list", () => {
    const index = new TitleIndex();
    const many = Array.from({ length: 120 }, (_, i) => ({ path: `n/Note ${i}.md`, title: `Note ${i}` }));
    const first = index.search(many, "note");
    expect([first.length, first[0].stem, first[49].stem]).toEqual([50, "Note 0", "Note 49"]);
    expect(index.search([...many, { path: "Zebra.md", title: "Zebra" }], "zeb")).toEqual([
      { path: "Zebra.md", title: "Zebra", stem: "Zebra" },
    ]);
    expect(index.search(many, "zeb")).toEqual([]);
  });
});

// @vitest-environment node
import { describe, expect, it } from "vitest";
import { pathKey, rebasePath } from "./pathKey";

describe("path keys", () => {
  it.each([
    ["Notes/Plan.MD", "notes/plan.md"],
    ["Caf\u0065\u0301/R\u00e9sum\u00e9.md", "caf\u00e9/r\u00e9sum\u00e9.md"],
    ["\u00c5ngstr\u00f6m.md", "\u00e5ngstr\u00f6m.md"],
    ["A\u030angstro\u0308m.md", "\u00e5ngstr\u00f6m.md"],
  ])("%s keys as %s", (path, key) => {
    expect(pathKey(path)).toBe(key);
  });
});

describe("rebasing a path", () => {
  it.each([
    ["Notes/Plan.md", "notes", "Work", "Work/Plan.md"],
    ["Notes/Deep/Plan.md", "NOTES/deep", "Work/Sub", "Work/Sub/Plan.md"],
    ["Notes", "notes", "Work", "Work"],
    // The path and the prefix spell one name with different lengths: composed and decomposed.
    ["Cafe\u0301/Men\u00fc/Plan.md", "Caf\u00e9", "Bistro", "Bistro/Men\u00fc/Plan.md"],
    ["Caf\u00e9/Menu\u0308/Plan.md", "Cafe\u0301/Menu\u0308", "Bistro", "Bistro/Plan.md"],
    // Lower-casing lengthens the prefix's spelling.
    ["i\u0307/Plan.md", "\u0130", "Work", "Work/Plan.md"],
    ["Notes2/Plan.md", "Notes", "Work", null],
    ["Plan.md", "Plan.md/x", "Work", null],
  ])("%s from under %s to under %s is %s", (path, from, to, rebased) => {
    expect(rebasePath(path, from, to)).toBe(rebased);
  });
});

import { describe, expect, it } from "vitest";
import { pathKey } from "./pathKey";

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

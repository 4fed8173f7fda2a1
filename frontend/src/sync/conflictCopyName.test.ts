// @vitest-environment node
import { describe, expect, it } from "vitest";
import { conflictCopyPath, isConflictCopyName } from "./conflictCopyName";

const WHEN = new Date(2026, 2, 4, 9, 5, 7);

describe("conflict copy names", () => {
  it.each([
    ["tools/run.sh", [], "tools/run (conflict copy 2026-03-04 09.05.07).sh"],
    ["Makefile", [], "Makefile (conflict copy 2026-03-04 09.05.07)"],
    [
      "a/b.md",
      ["a/b (conflict copy 2026-03-04 09.05.07).md", "a/b (conflict copy 2026-03-04 09.05.07 2).md"],
      "a/b (conflict copy 2026-03-04 09.05.07 3).md",
    ],
  ])("%s → a free name", (path, taken, expected) => {
    expect(conflictCopyPath(path, WHEN, (p) => taken.includes(p))).toBe(expected);
  });

  it("shortens a long stem by whole characters to fit 255 bytes", () => {
    const name = conflictCopyPath(`d/${"é".repeat(200)}.md`, WHEN, () => false).slice(2);
    expect(new TextEncoder().encode(name).length).toBeLessThanOrEqual(255);
    expect(new TextEncoder().encode(name).length).toBeGreaterThan(253);
    expect(name).toMatch(/^é+ \(conflict copy 2026-03-04 09\.05\.07\)\.md$/);
  });

  it.each([
    ["x/run (conflict copy 2026-03-04 09.05.07).sh", true],
    ["run (conflict copy 2026-03-04 09.05.07 12)", true],
    ["run (conflict copy 2026-3-04 09.05.07).sh", false],
    ["run (conflict copy 2026-03-04 09:05:07).sh", false],
    ["run(conflict copy 2026-03-04 09.05.07).sh", false],
    ["run.sh", false],
  ])("%s matches the pattern: %s", (path, expected) => {
    expect(isConflictCopyName(path)).toBe(expected);
  });
});

// @vitest-environment node
import { describe, expect, it } from "vitest";
import { DEFAULT_FILE_TYPES } from "../../native/fileTypes";
import { dropTargetAt, holdsText, opensFromTree, renamedName, type RowBox } from "./fileTreeOps";

const rows: RowBox[] = [
  { path: "Folder", isDir: true, top: 0, height: 32 },
  { path: "Folder/Child", isDir: true, top: 32, height: 32 },
  { path: "note.md", isDir: false, top: 64, height: 32 },
];
const tree = { left: 0, right: 300, top: 0 };
const at = (y: number, dragged = ["other.md"], current: Parameters<typeof dropTargetAt>[5] = null) =>
  dropTargetAt(10, y, rows, tree, dragged, current);

describe("where a dragged row lands", () => {
  it.each([
    ["20% into a folder row is a line before it", 6.4, { kind: "line", folder: "", before: "Folder" }],
    ["50% is into it", 16, { kind: "into", folder: "Folder" }],
    ["the lower half of a file row is a line after it", 90, { kind: "line", folder: "", after: "note.md" }],
    ["below the last row is the end of the top level", 200, { kind: "line", folder: "", before: null, after: null }],
  ])("%s", (_, y, expected) => {
    expect(at(y)).toMatchObject(expected);
  });

  it("keeps a folder it is already into until nearer the edge", () => {
    expect(at(6.4, ["other.md"], { kind: "into", folder: "Folder" })).toEqual({ kind: "into", folder: "Folder" });
  });

  it("is no target inside the dragged folder itself", () => {
    expect(at(48, ["Folder"])).toBeNull();
    expect(at(16, ["Folder"])).toBeNull();
    expect(dropTargetAt(400, 16, rows, tree, ["note.md"], null)).toBeNull();
  });
});

describe("the tree's words and names", () => {
  it.each([
    ["Plan", "Roadmap", "Roadmap.md"],
    ["Plan", "Roadmap.MD", "Roadmap.MD"],
    ["Plan", "  Plan ", null],
    ["Plan", "", null],
  ])("renaming %s.md to %j gives %j", (_, typed, expected) => {
    expect(renamedName({ name: "Plan.md", isDir: false }, typed)).toBe(expected);
  });

  it("counts what a folder holds in words", () => {
    expect(holdsText({ notes: ["a.md"], files: 2, folders: 1 })).toBe(
      "It holds 1 note, 2 pictures and other files and 1 subfolder.",
    );
  });
});

describe("which files the tree opens", () => {
  const noBases = { ...DEFAULT_FILE_TYPES, entries: DEFAULT_FILE_TYPES.entries.filter((e) => e.match !== "base") };
  it.each([
    ["Plan.md", DEFAULT_FILE_TYPES, true],
    ["Site/index.HTML", DEFAULT_FILE_TYPES, true],
    ["scan.pdf", DEFAULT_FILE_TYPES, true],
    ["Boards/All.base", DEFAULT_FILE_TYPES, true],
    ["Boards/All.BASE", DEFAULT_FILE_TYPES, true],
    ["Boards/All.base", noBases, false],
    ["Map.canvas", DEFAULT_FILE_TYPES, false],
    ["run.log", DEFAULT_FILE_TYPES, false],
    ["tool.exe", DEFAULT_FILE_TYPES, false],
  ])("%s: %s", (path, types, opens) => {
    expect(opensFromTree(path, types)).toBe(opens);
  });
});

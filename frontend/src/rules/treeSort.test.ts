// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { TreeNode } from "./treeOrder";
import { sortChildren, treeSorter, type SortInputs } from "./treeSort";

const file = (path: string, modified?: number) =>
  ({ id: path, path, name: path.slice(path.lastIndexOf("/") + 1), isDir: false, modified }) as TreeNode;
const folder = (path: string, children?: TreeNode[]): TreeNode => ({
  id: path,
  path,
  name: path.slice(path.lastIndexOf("/") + 1),
  isDir: true,
  children,
  childrenLoaded: children !== undefined,
});
const inputs = (over: Partial<SortInputs> = {}): SortInputs => ({
  mode: "name",
  order: {},
  addedAt: () => undefined,
  modified: (n) => (n as TreeNode & { modified?: number }).modified,
  ...over,
});
const names = (nodes: TreeNode[]) => nodes.map((n) => n.name);

describe("the tree's order of a folder's children", () => {
  it("puts folders first and compares names by stem, numbers as numbers and case ignored", () => {
    const nodes = [file("Note 10.md"), file("note 2.txt"), folder("b"), file("Note 2.md"), folder("A")];
    expect(names(sortChildren(nodes, "", inputs()))).toEqual(["A", "b", "Note 2.md", "note 2.txt", "Note 10.md"]);
  });

  it.each([
    ["added", { addedAt: (p: string) => ({ "old.md": 1, "new.md": 5 })[p] }, ["unknown.md", "new.md", "old.md"]],
    ["recent", {}, ["new.md", "old.md", "unknown.md"]],
  ] as const)("in %s order sorts newest first", (mode, over, expected) => {
    const nodes = [file("old.md", 1), file("unknown.md"), file("new.md", 5)];
    expect(names(sortChildren(nodes, "", inputs({ mode, ...over })))).toEqual(expected);
  });

  it("puts the manual order first, then the rest in sorted order", () => {
    const nodes = [file("a.md"), file("b.md"), file("c.md"), folder("F")];
    const order = { "": ["c.md", "a.md", "gone.md"] };
    expect(names(sortChildren(nodes, "", inputs({ order })))).toEqual(["c.md", "a.md", "F", "b.md"]);
  });

  it("sorts again only the folders whose children changed", () => {
    const sort = treeSorter();
    const inner = [file("F/z.md"), file("F/a.md")];
    const top = [folder("F", inner), file("b.md")];
    const first = sort(top, "", () => "name", inputs(), "v");
    const changedTop = [top[0], file("b.md"), file("a.md")];
    const second = sort(changedTop, "", () => "name", inputs(), "v");
    expect(names(second)).toEqual(["F", "a.md", "b.md"]);
    // The untouched folder's sorted list is the very same array.
    expect(second[0].children).toBe(first[0].children);
  });
});

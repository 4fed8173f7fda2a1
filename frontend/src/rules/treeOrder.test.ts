// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  changedFolders,
  findFolder,
  foldersOnlyOrder,
  keepUnchanged,
  loadedFolders,
  mergeTitles,
  moveInOrder,
  placeInOrder,
  removeFromOrder,
  renameInOrder,
  sameButEditTimes,
  sortByManualOrder,
  withChildren,
  type TitleEntry,
  type TreeNode,
} from "./treeOrder";

const file = (path: string): TreeNode => ({ id: path, name: path.split("/").pop()!, path, isDir: false });
const folder = (path: string, children?: TreeNode[]): TreeNode => ({
  id: path,
  name: path.split("/").pop()!,
  path,
  isDir: true,
  ...(children ? { children, childrenLoaded: true } : {}),
});
const paths = (nodes: TreeNode[]) => nodes.map((n) => n.path);

// a/ (loaded: a/x.md, a/y/ (loaded: a/y/z.md)), b/ (not loaded), c.md
const tree = () => [folder("a", [file("a/x.md"), folder("a/y", [file("a/y/z.md")])]), folder("b"), file("c.md")];

describe("sortByManualOrder", () => {
  it("orders each folder by its own list, unlisted nodes last in the order they had", () => {
    const nodes = [file("a.md"), file("b.md"), file("c.md"), folder("d", [file("d/1"), file("d/2"), file("d/3")])];
    const input = structuredClone(nodes);
    const sorted = sortByManualOrder(nodes, "", { "": ["c.md", "gone.md", "a.md"], d: ["d/3"] });
    expect(paths(sorted)).toEqual(["c.md", "a.md", "b.md", "d"]);
    expect(paths(sorted[3].children!)).toEqual(["d/3", "d/1", "d/2"]);
    expect(nodes).toEqual(input);
  });

  it("leaves a folder without a list, or with an empty one, as listed", () => {
    const nodes = [file("b"), file("a")];
    expect(sortByManualOrder(nodes, "", {})).toBe(nodes);
    expect(paths(sortByManualOrder(nodes, "", { "": [] }))).toEqual(["b", "a"]);
  });
});

describe("tree operations", () => {
  it("finds a node only through folders, and lists loaded folders shallowest first", () => {
    expect(findFolder(tree(), "a/y")?.path).toBe("a/y");
    expect(findFolder(tree(), "a/y/z.md")?.path).toBe("a/y/z.md");
    expect(findFolder(tree(), "c.md/x")).toBeUndefined();
    expect(loadedFolders(tree())).toEqual(["a", "a/y"]);
  });

  it("replaces a folder's children and marks it loaded", () => {
    const next = withChildren(tree(), "b", [file("b/n.md")]);
    expect(findFolder(next, "b")).toMatchObject({ childrenLoaded: true, children: [{ path: "b/n.md" }] });
    expect(paths(withChildren(tree(), "", [file("n")]))).toEqual(["n"]);
    expect(loadedFolders(withChildren(tree(), "a/y", []))).toEqual(["a", "a/y"]);
  });

  it("keeps the old listing, or each old node, where a fresh listing says the same", () => {
    const old = [folder("a", [file("a/x.md")]), { ...folder("b"), children: [] }, { ...file("c.md"), modified: 1 }];
    const again = () => [
      folder("a", old[0].children),
      { ...folder("b"), children: [] },
      { ...file("c.md"), modified: 1 },
    ];
    expect(keepUnchanged(old, again())).toBe(old);
    const saved = again();
    saved[2] = { ...saved[2], modified: 2 };
    const kept = keepUnchanged(old, saved);
    expect(kept.map((n, i) => n === old[i])).toEqual([true, true, false]);
    // The same nodes in another order, or one fewer, are a change too.
    expect(paths(keepUnchanged(old, again().reverse()))).toEqual(["c.md", "b", "a"]);
    expect(paths(keepUnchanged(old, again().slice(1)))).toEqual(["b", "c.md"]);
  });

  it.each([
    ["an edit time, deep down", (t: TreeNode[]) => ((t[0].children![0] as { modified?: number }).modified = 9), true],
    ["a held file's state", (t: TreeNode[]) => ((t[2] as { textState?: string }).textState = "tooLarge"), false],
    ["a note added", (t: TreeNode[]) => t[0].children!.push(file("a/new.md")), false],
    [
      "a folder loaded",
      (t: TreeNode[]) => Object.assign(t[1], { children: [file("b/n.md")], childrenLoaded: true }),
      false,
    ],
  ])("a tree that changed %s lists the same but for edit times: %s", (_what, change, same) => {
    const edited = (path: string): TreeNode => Object.assign(file(path), { modified: 1 });
    const listed = () => [folder("a", [edited("a/x.md")]), folder("b"), edited("c.md")];
    const changed = listed();
    change(changed);
    expect(sameButEditTimes(folder("", listed()), folder("", changed))).toBe(same);
  });

  it("names the parent folders of changes, or none for a whole-tree change", () => {
    expect(changedFolders([{ path: "a/x.md" }, { path: "top.md" }, { path: "a/y.md" }])).toEqual(new Set(["a", ""]));
    expect(changedFolders([{ path: "a/x.md" }, { path: "", kind: "tree" }])).toBeUndefined();
  });
});

describe("manual order maps", () => {
  it("places moved paths where the index fell among the items that stayed", () => {
    expect(placeInOrder(["a", "b", "c", "d"], ["b"], ["b2"], 3)).toEqual(["a", "c", "b2", "d"]);
    expect(placeInOrder(["a", "b", "c"], ["a", "c"], ["x", "y"], 0)).toEqual(["x", "y", "b"]);
    expect(placeInOrder(["a", "b"], [], ["n"], 99)).toEqual(["a", "b", "n"]);
  });

  it("keeps folders alone only when folders alone moved into an order of folders", () => {
    const isFolder = (p: string) => !p.endsWith(".md");
    const order = ["f", "n.md", "g"];
    expect(foldersOnlyOrder(order, isFolder, ["g"], ["f"])).toEqual(["f", "g"]);
    expect(foldersOnlyOrder(order, isFolder, ["g"])).toEqual(["f", "g"]);
    expect(foldersOnlyOrder(order, isFolder, ["g"], ["f", "m.md"])).toBe(order);
    expect(foldersOnlyOrder(order, isFolder, ["n.md"], ["f"])).toBe(order);
    expect(foldersOnlyOrder(order, isFolder, [], ["f"])).toBe(order);
  });

  it("moves and renames paths and their insides, not names that only begin alike", () => {
    const order = { "": ["a", "ab", "b"], a: ["a/x"], "a/x": ["a/x/1"], ab: ["ab/1"], b: ["b/1"] };
    const input = structuredClone(order);
    expect(moveInOrder(order, "a", "b/a")).toEqual({
      "": ["ab", "b"],
      "b/a": ["b/a/x"],
      "b/a/x": ["b/a/x/1"],
      ab: ["ab/1"],
      b: ["b/1"],
    });
    expect(renameInOrder(order, "a", "z")).toEqual({
      "": ["z", "ab", "b"],
      z: ["z/x"],
      "z/x": ["z/x/1"],
      ab: ["ab/1"],
      b: ["b/1"],
    });
    expect(removeFromOrder(order, "a")).toEqual({ "": ["ab", "b"], ab: ["ab/1"], b: ["b/1"] });
    expect(order).toEqual(input);
  });
});

describe("mergeTitles", () => {
  const entry = (path: string, title: string, id = path): TitleEntry => ({ id, path, title });
  const titles = [entry("b.md", "Alpha"), entry("a.md", "Beta")];

  it("answers the very same list when nothing changed", () => {
    expect(mergeTitles(titles, [entry("a.md", "Beta")], ["missing.md"])).toBe(titles);
  });

  it("drops removed, replaces changed, adds new, and sorts by title then path", () => {
    expect(
      mergeTitles(
        titles,
        [entry("a.md", "Beta", "id-2"), entry("c.md", "Alpha"), entry("gone.md", "A")],
        ["b.md", "gone.md"],
      ),
    ).toEqual([entry("c.md", "Alpha"), entry("a.md", "Beta", "id-2")]);
    expect(mergeTitles(titles, [entry("B.md", "Alpha")], []).map((t) => t.path)).toEqual(["B.md", "b.md", "a.md"]);
  });

  it("puts each changed entry where a sort of the whole list would", () => {
    const sorted = (list: TitleEntry[]) =>
      [...list].sort((a, b) => (a.title < b.title ? -1 : a.title > b.title ? 1 : a.path < b.path ? -1 : 1));
    const list = sorted(Array.from({ length: 40 }, (_, i) => entry(`n${i}.md`, `Note ${i % 13}`)));
    const before = [...list];
    const cases: [TitleEntry[], string[]][] = [
      [[entry("n5.md", "A first")], []],
      [[entry("n5.md", "Zed last")], []],
      [[entry("n5.md", "Note 7")], []],
      [[entry("n5.md", "Note 5", "other-id")], []],
      [
        [entry("new.md", "Note 3"), entry("n1.md", "Note 12")],
        ["n2.md", "n39.md"],
      ],
      [[entry("n0.md", "Note 0")], ["n0.md"]],
    ];
    for (const [updated, removed] of cases) {
      const expected = sorted([
        ...list.filter((e) => !removed.includes(e.path) && !updated.some((u) => u.path === e.path)),
        ...updated.filter((u) => !removed.includes(u.path)),
      ]);
      expect(mergeTitles(list, updated, removed)).toEqual(expected);
    }
    expect(list).toEqual(before);
  });
});

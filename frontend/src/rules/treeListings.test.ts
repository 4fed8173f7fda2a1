// @vitest-environment node
import { describe, expect, it } from "vitest";
import { treeListings } from "./treeListings";
import { findFolder, type TreeNode } from "./treeOrder";

// Nodes as the host lists them: a folder with nothing to show comes loaded and empty.
const file = (path: string): TreeNode => ({ id: path, name: path.split("/").pop()!, path, isDir: false });
const folder = (path: string, empty = false): TreeNode => ({
  id: path,
  name: path.split("/").pop()!,
  path,
  isDir: true,
  children: [],
  childrenLoaded: empty,
});
const shown = (tree: TreeNode[], path: string) => {
  const node = findFolder(tree, path)!;
  return node.childrenLoaded ? node.children!.map((n) => n.path) : "not loaded";
};

describe("treeListings", () => {
  it("drops a listing asked before the one the tree shows, at the top and below", () => {
    const listings = treeListings();
    const [older, newer] = [listings.ask(), listings.ask()];
    let tree = listings.put([], "", [folder("A"), file("b.md")], newer);
    tree = listings.put(tree, "A", [folder("A/B"), file("A/x.md")], listings.ask());
    tree = listings.put(tree, "A/B", [file("A/B/y.md")], listings.ask());
    // Placing a deeper folder's listing keeps the turn of each folder on the way.
    expect(listings.put(tree, "", [folder("A"), file("b.md"), file("gone.md")], older)).toBe(tree);
    const turnOfA = listings.ask();
    tree = listings.put(tree, "A", [folder("A/B"), file("A/x.md"), file("A/z.md")], turnOfA);
    expect(listings.put(tree, "A", [folder("A/B")], turnOfA - 1)).toBe(tree);
    expect(shown(tree, "A")).toEqual(["A/B", "A/x.md", "A/z.md"]);
    expect(shown(tree, "A/B")).toEqual(["A/B/y.md"]);
    // A listing of a folder no longer in the tree changes nothing.
    expect(listings.put(tree, "C", [file("C/n.md")], listings.ask())).toBe(tree);
  });

  it.each([
    ["empties a folder it tells empty", "later", true, ["A/x.md"], []],
    ["leaves a folder listed since as it was", "earlier", true, ["A/x.md"], ["A/x.md"]],
    ["keeps a loaded folder it tells holding entries", "later", false, ["A/x.md"], ["A/x.md"]],
    ["unloads a folder found empty before, that it tells holding entries", "later", false, [], "not loaded"],
    ["leaves a folder emptied since as it was", "earlier", false, [], []],
  ])("a listing of the parent %s (asked %s than the folder's own)", (_what, asked, empty, own, after) => {
    const listings = treeListings();
    const turns = [listings.ask(), listings.ask(), listings.ask()];
    const [parentTurn, ownTurn] = asked === "later" ? [turns[2], turns[1]] : [turns[1], turns[2]];
    let tree = listings.put([], "", [folder("A"), file("b.md")], turns[0]);
    tree = listings.put(tree, "A", own.map(file), ownTurn);
    tree = listings.put(tree, "", [folder("A", empty), file("b.md")], parentTurn);
    expect(shown(tree, "A")).toEqual(after);
  });

  it("answers the very tree for a listing that says what the tree shows", () => {
    const listings = treeListings();
    let tree = listings.put([], "", [folder("A"), folder("E", true), file("b.md")], listings.ask());
    tree = listings.put(tree, "A", [file("A/x.md")], listings.ask());
    expect(listings.put(tree, "", [folder("A"), folder("E", true), file("b.md")], listings.ask())).toBe(tree);
    expect(listings.put(tree, "A", [file("A/x.md")], listings.ask())).toBe(tree);
  });
});

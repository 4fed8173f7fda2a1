// @vitest-environment node
import { describe, expect, it } from "vitest";
import { treeFromSnapshot } from "./atlasTree";
import { navigate, nearestInDirection, startNavigation, strongestLinkInto } from "./navigation";

describe("moving around the atlas", () => {
  it("goes in and back to the previous focus and pin; a new filter starts again at the top", () => {
    let nav = navigate(startNavigation(), { type: "go", focus: "w" });
    nav = navigate(nav, { type: "go", focus: "c", pinned: "n" });
    expect([nav.focus, nav.pinned, nav.back.length]).toEqual(["c", "n", 2]);
    nav = navigate(nav, { type: "back" });
    expect([nav.focus, nav.pinned]).toEqual(["w", null]);
    nav = navigate(navigate(nav, { type: "nudge", id: "c", dx: 8, dy: 0 }), { type: "nudge", id: "c", dx: 8, dy: -8 });
    expect(nav.offsets).toEqual({ c: { dx: 16, dy: -8 } });
    nav = navigate(nav, { type: "filter", filter: "work" });
    expect([nav.focus, nav.filter]).toEqual([null, "work"]);
  });

  it.each([
    ["right: the nearer of the two ahead", 1, 0, "near"],
    ["up: the one straight above beats a closer one off to the side", 0, -1, "above"],
    ["left: nothing within 70°", -1, 0, null],
  ])("moves the keyboard selection %s", (_name, dx, dy, expected) => {
    const items = [
      { id: "me", x: 100, y: 100 },
      { id: "near", x: 150, y: 110 },
      { id: "far", x: 300, y: 100 },
      { id: "above", x: 100, y: 20 },
      { id: "side", x: 160, y: 70 },
    ];
    expect(nearestInDirection(items, "me", dx, dy)).toBe(expected);
  });

  it("follows a pinned note's strongest link into a place, a link out counting twice a link in", () => {
    const node = (id: string, kind: string, parent?: string) => ({ id, kind, name: id, parent, can_open: true });
    const tree = treeFromSnapshot({
      nodes: [
        node("w", "workspace"),
        node("a", "channel", "w"),
        node("b", "channel", "w"),
        node("pin", "note", "a"),
        node("x", "note", "b"),
        node("y", "note", "b"),
      ],
      edges: [
        { from: "pin", to: "x" },
        { from: "y", to: "pin" },
        { from: "y", to: "pin" },
        { from: "y", to: "pin" },
      ],
    })!;
    expect(strongestLinkInto(tree, "pin", "b")).toBe("y");
    expect(strongestLinkInto(tree, "pin", "a")).toBe(null);
  });
});

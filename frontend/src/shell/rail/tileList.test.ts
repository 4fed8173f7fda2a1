// @vitest-environment node
import { describe, expect, it } from "vitest";
import { byPosition, moved, tileKey } from "./tileList";

const key = (k: string, alt = false) => ({ key: k, altKey: alt, ctrlKey: false, metaKey: false, shiftKey: false });

describe("tile lists", () => {
  it.each([
    [key("ArrowDown"), 2, 3, { focus: 0 }],
    [key("ArrowUp"), 0, 3, { focus: 2 }],
    [key("End"), 0, 3, { focus: 2 }],
    [key("ArrowUp", true), 1, 3, { move: 0 }],
    [key("ArrowDown", true), 0, 1, null],
    [{ ...key("ArrowDown", true), shiftKey: true }, 0, 3, null],
  ])("%j at %i of %i does %j", (event, at, count, expected) => {
    expect(tileKey(event, at, count)).toEqual(expected);
  });

  it("moves an item and ignores moves out of range", () => {
    expect(moved(["a", "b", "c"], 0, 2)).toEqual(["b", "c", "a"]);
    expect(moved(["a", "b"], 1, 5)).toEqual(["a", "b"]);
  });

  it("orders channels by position, then the rest as listed", () => {
    const list = [{ id: "x" }, { id: "y", position: 2 }, { id: "z", position: 0 }, { id: "w" }];
    expect(byPosition(list).map((c) => c.id)).toEqual(["z", "y", "x", "w"]);
  });
});

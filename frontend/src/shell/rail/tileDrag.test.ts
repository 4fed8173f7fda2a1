// @vitest-environment node
import { describe, expect, it } from "vitest";
import { dropIndexAt } from "./tileDrag";

describe("where a dragged tile drops", () => {
  const tiles = [0, 50, 100].map((top) => ({ top, height: 42 }));
  it.each([
    [-10, 0],
    [20, 0],
    [21, 0],
    [71, 1],
    [99, 1],
    [101, 2],
    [500, 2],
  ])("at y %i it drops at %i", (y, index) => expect(dropIndexAt(y, tiles)).toBe(index));
});

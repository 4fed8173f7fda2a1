import { describe, expect, it } from "vitest";
import { widthPosition, widthValue } from "./AppearancePage";

describe("content width", () => {
  it.each([
    ["full", 124],
    ["100", 100],
    ["101", 100],
    ["2", 60],
    ["130", 124],
    ["wide", 88],
  ])("a stored %j sits at %d on the range", (stored, position) => {
    expect(widthPosition(stored)).toBe(position);
  });

  it.each([
    [124, "full"],
    [60, "60"],
    [92, "92"],
  ])("the range at %d stores %j", (position, stored) => {
    expect(widthValue(position)).toBe(stored);
  });
});

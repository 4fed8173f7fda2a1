// @vitest-environment node
import { expect, it } from "vitest";
import { editorMeasure, previewColumnWidth } from "./editorMeasure";

it.each([
  [88, "88ch", "88 characters"],
  [90, "92ch", "92 characters"],
  [13, "60ch", "60 characters"],
  [123, "120ch", "120 characters"],
  [124, "100%", "Full width"],
  ["96", "96ch", "96 characters"],
  ["wide", "88ch", "88 characters"],
  [null, "88ch", "88 characters"],
])("a measure of %o", (value, css, label) => {
  expect(editorMeasure(value)).toMatchObject({ css, label });
});

it("a preview scales the column the pane would show", () => {
  expect(previewColumnWidth(600, 1000, 64, 250)).toBe(150);
  expect(previewColumnWidth(900, 1000, 64, 500)).toBe(436);
  expect(previewColumnWidth("full", 1000, 100, 100)).toBe(80);
});

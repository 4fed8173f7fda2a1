// @vitest-environment node
import { describe, expect, it } from "vitest";
import { Text } from "@codemirror/state";
import { readTable, readTableRow } from "./tableModel";
import {
  addRow,
  alignColumn,
  caretForRenderedOffset,
  cellTextToWrite,
  deleteColumn,
  deleteRow,
  insertColumn,
  setCell,
  shownCellText,
  type TableChange,
} from "./tableEdits";
import type { TableModel } from "./tableModel";

// Applies an edit to a table that fills the whole text, as one transaction would.
function edit(source: string, make: (table: TableModel) => TableChange[]): string {
  const doc = Text.of(source.split("\n"));
  const changes = make(readTable(doc, 0, doc.length));
  let out = source;
  for (const c of [...changes].reverse()) out = out.slice(0, c.from) + c.insert + out.slice(c.to);
  return out;
}

const basic = "| a | b |\n| --- | --- |\n| 1 | 2 |";

describe("reading a table", () => {
  it("reads cells, escaped pipes and outer pipes", () => {
    const row = readTableRow(String.raw`| x \| y | [[p|label]] |  |`, 10);
    expect(row.leadingPipe && row.trailingPipe).toBe(true);
    expect(row.cells.map((c) => c.raw)).toEqual([String.raw`x \| y`, "[[p", "label]]", ""]);
    // A cell of only white space has an empty span one character into its segment.
    const empty = row.cells[3];
    expect(empty.span.from).toBe(empty.segment.from + 1);
    expect(empty.span.to).toBe(empty.span.from);
  });

  it("reads a row without outer pipes, the delimiter and alignments", () => {
    const doc = Text.of(["a | b | c", ":-- | :-: | --:", "1 | 2", "", "x"]);
    const table = readTable(doc, 0, doc.line(3).to);
    expect(table.header.leadingPipe || table.header.trailingPipe).toBe(false);
    expect(table.aligns).toEqual(["left", "center", "right"]);
    expect(table.rows).toHaveLength(1);
    expect(table.columns).toBe(3);
  });

  it("takes the second line as a body row when it is no delimiter", () => {
    const doc = Text.of(["| a |", "| b |"]);
    const table = readTable(doc, 0, doc.length);
    expect(table.delimiter).toBeNull();
    expect(table.rows.map((r) => r.cells[0].raw)).toEqual(["b"]);
  });
});

describe("table edits on the text", () => {
  const cases: [string, string, (t: TableModel) => TableChange[], string][] = [
    ["set a cell", basic, (t) => setCell(t, 1, 1, "two"), "| a | b |\n| --- | --- |\n| 1 | two |"],
    ["set a header cell", basic, (t) => setCell(t, 0, 0, "A"), "| A | b |\n| --- | --- |\n| 1 | 2 |"],
    ["a bare pipe is escaped", basic, (t) => setCell(t, 1, 0, "a|b"), "| a | b |\n| --- | --- |\n| a\\|b | 2 |"],
    [
      "an escaped pipe stays one escape",
      basic,
      (t) => setCell(t, 1, 0, "a\\|b"),
      "| a | b |\n| --- | --- |\n| a\\|b | 2 |",
    ],
    ["two pipes side by side", basic, (t) => setCell(t, 1, 0, "||"), "| a | b |\n| --- | --- |\n| \\|\\| | 2 |"],
    [
      "line breaks become one space",
      basic,
      (t) => setCell(t, 1, 0, " x\n\ny "),
      "| a | b |\n| --- | --- |\n| x y | 2 |",
    ],
    ["the same text changes nothing", basic, (t) => setCell(t, 1, 0, " 1 "), basic],
    [
      "an empty cell is filled",
      "| a | b |\n| --- | --- |\n|  | 2 |",
      (t) => setCell(t, 1, 0, "z"),
      "| a | b |\n| --- | --- |\n| z | 2 |",
    ],
    [
      "a wiki-link with a label in a cell",
      basic,
      (t) => setCell(t, 1, 1, "[[Page|Label]]"),
      "| a | b |\n| --- | --- |\n| 1 | [[Page\\|Label]] |",
    ],
    [
      "a row without outer pipes keeps none",
      "a | b\n--- | ---\n1 | 2",
      (t) => setCell(t, 1, 0, "x"),
      "a | b\n--- | ---\nx | 2",
    ],
    [
      "a cell beyond a row without trailing pipe",
      "a | b | c | d\n--- | --- | --- | ---\n1 | 2",
      (t) => setCell(t, 1, 3, "text"),
      "a | b | c | d\n--- | --- | --- | ---\n1 | 2 |  | text |",
    ],
    [
      "a cell beyond a row with trailing pipe",
      "| a | b | c |\n| - | - | - |\n| 1 |",
      (t) => setCell(t, 1, 2, ""),
      "| a | b | c |\n| - | - | - |\n| 1 |  |  |",
    ],
    ["add a row at the end", basic, (t) => addRow(t, 0), basic + "\n|  |  |"],
    ["add a row before all body rows", basic, (t) => addRow(t, -1), "| a | b |\n| --- | --- |\n|  |  |\n| 1 | 2 |"],
    ["add a row past the last", basic, (t) => addRow(t, 7), basic + "\n|  |  |"],
    ["add a row to a table without body", "| a |\n| - |", (t) => addRow(t, 0), "| a |\n| - |\n|  |"],
    ["delete a body row", basic + "\n| 3 | 4 |", (t) => deleteRow(t, 0), "| a | b |\n| --- | --- |\n| 3 | 4 |"],
    [
      "insert a column before the first",
      basic,
      (t) => insertColumn(t, -1),
      "|  | a | b |\n| --- | --- | --- |\n|  | 1 | 2 |",
    ],
    [
      "insert a column in the middle",
      basic,
      (t) => insertColumn(t, 0),
      "| a |  | b |\n| --- | --- | --- |\n| 1 |  | 2 |",
    ],
    [
      "insert a column after the last",
      basic,
      (t) => insertColumn(t, 1),
      "| a | b |  |\n| --- | --- | --- |\n| 1 | 2 |  |",
    ],
    [
      "insert a column without outer pipes",
      "a | b\n- | -\n1 | 2",
      (t) => insertColumn(t, 1),
      "a | b |  |\n- | - | --- |\n1 | 2 |  |",
    ],
    [
      "insert before the first without outer pipes",
      "a | b\n- | -",
      (t) => insertColumn(t, -1),
      "|  |a | b\n| --- |- | -",
    ],
    [
      "rows without the column are left alone",
      "| a | b |\n| - | - |\n| 1 |",
      (t) => insertColumn(t, 1),
      "| a | b |  |\n| - | - | --- |\n| 1 |",
    ],
    ["delete the first column", basic, (t) => deleteColumn(t, 0), "| b |\n| --- |\n| 2 |"],
    ["delete the last column", basic, (t) => deleteColumn(t, 1), "| a |\n| --- |\n| 1 |"],
    ["delete a column without outer pipes", "a | b\n- | -\n1 | 2", (t) => deleteColumn(t, 1), "a \n- \n1 "],
    [
      "delete a column that holds an escaped pipe",
      "| a | b |\n| - | - |\n| x \\| y | 2 |",
      (t) => deleteColumn(t, 0),
      "| b |\n| - |\n| 2 |",
    ],
    ["the only column is never deleted", "| a |\n| - |", (t) => deleteColumn(t, 0), "| a |\n| - |"],
    ["align center a single dash", "| a |\n| - |", (t) => alignColumn(t, 0, "center"), "| a |\n| :---: |"],
    ["align left keeps the dash count", "| a |\n| ----- |", (t) => alignColumn(t, 0, "left"), "| a |\n| :----- |"],
    ["align right", basic, (t) => alignColumn(t, 1, "right"), "| a | b |\n| --- | ---: |\n| 1 | 2 |"],
    ["align none drops the colons", "| a |\n| :--: |", (t) => alignColumn(t, 0, null), "| a |\n| --- |"],
    [
      "an unchanged alignment writes nothing",
      "| a |\n| :---: |",
      (t) => alignColumn(t, 0, "center"),
      "| a |\n| :---: |",
    ],
  ];
  it.each(cases)("%s", (_name, source, make, expected) => {
    expect(edit(source, make)).toBe(expected);
  });
});

describe("the cell's text box", () => {
  it.each([
    ["x<br/>y", "x\ny", "x<br/>y"],
    ["x<BR />y", "x\ny", "x<BR />y"],
    ["x", "line1\nline2", "line1<br>line2"],
    ["x", "a\r\nb", "a<br>b"],
  ])("raw %j edited to %j writes %j", (raw, edited, written) => {
    expect(cellTextToWrite(raw, edited)).toBe(written);
  });

  it.each([
    ["plain", 2, 2],
    ["**bold** x", 2, 4],
    ["a<br>b", 1, 2],
    ["a<br/>b", 1, 2],
    ["\\|x", 1, 2],
    ["ab", 2, 2],
    ["ab", 3, null],
  ])("a click in %j at rendered offset %s puts the caret at %s", (raw, rendered, caret) => {
    expect(caretForRenderedOffset(raw as string, rendered as number)).toBe(caret);
  });

  it("shows <br> tags as line breaks", () => {
    expect(shownCellText("line1<br>line2<br />3")).toBe("line1\nline2\n3");
  });
});

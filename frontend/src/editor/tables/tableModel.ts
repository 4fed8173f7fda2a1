// A GFM pipe table read from the document text: rows, cells with their exact positions, and the
// delimiter row's alignments. The text edits in tableEdits.ts work on these positions.
import type { Text } from "@codemirror/state";

/** A range of document positions. */
export interface Span {
  from: number;
  to: number;
}

/** One cell: its text without surrounding white space, and everything between its pipes. */
interface TableCellModel {
  span: Span;
  raw: string;
  segment: Span;
}

/** One line of a table. `pipes` are the positions of the line's unescaped `|`. */
export interface TableRowModel {
  from: number;
  to: number;
  cells: TableCellModel[];
  pipes: number[];
  leadingPipe: boolean;
  trailingPipe: boolean;
}

/** A column's alignment as its delimiter cell gives it. */
export type TableAlign = "left" | "center" | "right" | null;

/** A whole table. Row index 0 is the header, index i ≥ 1 body row i − 1. */
export interface TableModel {
  from: number;
  to: number;
  header: TableRowModel;
  delimiter: TableRowModel | null;
  aligns: TableAlign[];
  rows: TableRowModel[];
  columns: number;
}

/** Reads one line of text starting at document position `from` as a table row. */
export function readTableRow(text: string, from: number): TableRowModel {
  const pipes: number[] = [];
  for (let i = 0; i < text.length; i++) {
    if (text[i] === "\\") i++;
    else if (text[i] === "|") pipes.push(i);
  }
  const first = text.search(/\S/);
  const last = text.length - 1 - (text.match(/\s*$/)?.[0].length ?? 0);
  const leadingPipe = first >= 0 && pipes[0] === first;
  const trailingPipe = last >= 0 && pipes.length > 0 && pipes[pipes.length - 1] === last;
  const bounds: [number, number][] = [];
  let start = 0;
  for (const pipe of pipes) {
    bounds.push([start, pipe]);
    start = pipe + 1;
  }
  bounds.push([start, text.length]);
  if (leadingPipe && bounds.length > 1) bounds.shift();
  if (trailingPipe && bounds.length > 1) bounds.pop();
  const cells = bounds.map(([a, b]): TableCellModel => {
    const inner = text.slice(a, b);
    const lead = inner.search(/\S/);
    if (lead < 0) {
      const at = a + (b > a ? 1 : 0);
      return { span: { from: from + at, to: from + at }, raw: "", segment: { from: from + a, to: from + b } };
    }
    const raw = inner.trim();
    const spanFrom = from + a + lead;
    return { span: { from: spanFrom, to: spanFrom + raw.length }, raw, segment: { from: from + a, to: from + b } };
  });
  return {
    from,
    to: from + text.length,
    cells,
    pipes: pipes.map((p) => from + p),
    leadingPipe,
    trailingPipe,
  };
}

const delimiterCell = /^:?-+:?$/;

function alignOf(raw: string): TableAlign {
  const start = raw.startsWith(":");
  const end = raw.length > 1 && raw.endsWith(":");
  if (start && end) return "center";
  if (start) return "left";
  if (end) return "right";
  return null;
}

/** Reads the table whose text lies on the lines from the one holding `from` to the one holding `to`. */
export function readTable(doc: Text, from: number, to: number): TableModel {
  const lines: TableRowModel[] = [];
  const last = doc.lineAt(to).number;
  for (let n = doc.lineAt(from).number; n <= last; n++) {
    const line = doc.line(n);
    if (line.text.trim() !== "") lines.push(readTableRow(line.text, line.from));
  }
  const [header, second] = lines;
  const isDelimiter = !!second && second.cells.length > 0 && second.cells.every((c) => delimiterCell.test(c.raw));
  const delimiter = isDelimiter ? second : null;
  const rows = lines.slice(isDelimiter ? 2 : 1);
  const columns = Math.max(header.cells.length, delimiter?.cells.length ?? 0, ...rows.map((r) => r.cells.length));
  return {
    from: header.from,
    to: lines[lines.length - 1].to,
    header,
    delimiter,
    aligns: delimiter ? delimiter.cells.map((c) => alignOf(c.raw)) : [],
    rows,
    columns,
  };
}

/** The row at a row index: 0 is the header, i ≥ 1 body row i − 1. */
export function tableRow(table: TableModel, row: number): TableRowModel | undefined {
  return row === 0 ? table.header : table.rows[row - 1];
}

/** How many rows the table has: the header and its body rows. */
export const tableRowCount = (table: TableModel) => 1 + table.rows.length;

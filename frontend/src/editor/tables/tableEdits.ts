// The table's text edits: each answers the smallest list of changes, in document order, that
// makes the markdown say what the user did in the widget.
import { tableRow, type TableAlign, type TableModel, type TableRowModel } from "./tableModel";

/** One text change in document positions of the table's current text. */
export interface TableChange {
  from: number;
  to: number;
  insert: string;
}

const byPosition = (changes: TableChange[]) => changes.sort((a, b) => a.from - b.from || a.to - b.to);

/** Cell text as markdown: line breaks become one space, every bare `|` is escaped, then trimmed. */
function encodeCellText(text: string): string {
  return text
    .replace(/[\r\n]+/g, " ")
    .replace(/(?<!\\)\|/g, "\\|")
    .trim();
}

/** The text the cell's text box shows for a raw cell: its `<br>` tags as line breaks. */
export function shownCellText(raw: string): string {
  return raw.replace(/<br ?\/?>/gi, "\n");
}

/**
 * The text to write for a cell edited in the text box: the raw text unchanged when the box still
 * shows what it showed, else the box's text with its line breaks written as `<br>`.
 */
export function cellTextToWrite(raw: string, edited: string): string {
  if (edited === shownCellText(raw)) return raw;
  return edited.replace(/\r\n|\r|\n/g, "<br>");
}

/** Sets the text of a cell; a column beyond the row's cells is appended with filler cells. */
export function setCell(table: TableModel, row: number, column: number, text: string): TableChange[] {
  const line = tableRow(table, row);
  if (!line) return [];
  const encoded = encodeCellText(text);
  const cell = line.cells[column];
  if (cell) return cell.raw === encoded ? [] : [{ from: cell.span.from, to: cell.span.to, insert: encoded }];
  const fill = "  |".repeat(column - line.cells.length);
  const own = encoded === "" ? "  " : ` ${encoded} `;
  const insert = `${line.trailingPipe ? "" : " |"}${fill}${own}|`;
  const at = line.trailingPipe ? line.pipes[line.pipes.length - 1] + 1 : line.to;
  return [{ from: at, to: at, insert }];
}

/** Adds an empty row after body row `index` (−1 puts it before all body rows). */
export function addRow(table: TableModel, index: number): TableChange[] {
  const after =
    index >= 0 && table.rows.length > 0
      ? table.rows[Math.min(index, table.rows.length - 1)]
      : (table.delimiter ?? table.header);
  const insert = "\n|" + "  |".repeat(Math.max(table.columns, 1));
  return [{ from: after.to, to: after.to, insert }];
}

/** Removes body row `index` with the line break before it. */
export function deleteRow(table: TableModel, index: number): TableChange[] {
  const row = table.rows[index];
  return row ? [{ from: row.from - 1, to: row.to, insert: "" }] : [];
}

const allRows = (table: TableModel): [TableRowModel, boolean][] => [
  [table.header, false],
  ...(table.delimiter ? [[table.delimiter, true] as [TableRowModel, boolean]] : []),
  ...table.rows.map((r): [TableRowModel, boolean] => [r, false]),
];

/** Inserts an empty column after column `column` (−1 puts it before the first). */
export function insertColumn(table: TableModel, column: number): TableChange[] {
  const changes: TableChange[] = [];
  for (const [row, isDelimiter] of allRows(table)) {
    const text = isDelimiter ? " --- " : "  ";
    if (column < 0) {
      if (row.leadingPipe) changes.push({ from: row.pipes[0] + 1, to: row.pipes[0] + 1, insert: `${text}|` });
      else changes.push({ from: row.from, to: row.from, insert: `|${text}|` });
      continue;
    }
    const cell = row.cells[column];
    if (!cell) continue;
    const closing = row.pipes.find((p) => p >= cell.segment.to);
    if (closing !== undefined) changes.push({ from: closing + 1, to: closing + 1, insert: `${text}|` });
    else changes.push({ from: row.to, to: row.to, insert: ` |${text}|` });
  }
  return byPosition(changes);
}

/** Removes column `column` from every row that has it, with one of its pipes; never the last column. */
export function deleteColumn(table: TableModel, column: number): TableChange[] {
  if (table.columns <= 1) return [];
  const changes: TableChange[] = [];
  for (const [row] of allRows(table)) {
    const cell = row.cells[column];
    if (!cell) continue;
    const { from, to } = cell.segment;
    const after = row.pipes.includes(to);
    const before = row.pipes.includes(from - 1);
    if (column === 0 && after) changes.push({ from, to: to + 1, insert: "" });
    else if (before) changes.push({ from: from - 1, to, insert: "" });
    else if (after) changes.push({ from, to: to + 1, insert: "" });
    else changes.push({ from, to, insert: "" });
  }
  return byPosition(changes);
}

/** Sets a column's alignment in the delimiter row. */
export function alignColumn(table: TableModel, column: number, align: TableAlign): TableChange[] {
  const cell = table.delimiter?.cells[column];
  if (!cell) return [];
  const dashes = "-".repeat(Math.max(3, (cell.raw.match(/-/g) ?? []).length));
  const text =
    align === "center" ? `:${dashes}:` : align === "left" ? `:${dashes}` : align === "right" ? `${dashes}:` : dashes;
  return text === cell.raw ? [] : [{ from: cell.span.from, to: cell.span.to, insert: text }];
}

const hiddenByRendering = new Set(["*", "_", "~", "`", "\\", "[", "]", "(", ")", "#", ">", "!"]);
const brTag = /^<br ?\/?>/i;

/**
 * Maps an offset in a cell's rendered text (where the user clicked) onto the text box's text: the
 * marks and `<br>` tags the rendering hides are skipped. Answers null when the offset lies beyond
 * the text, and the caret then goes to the end.
 */
export function caretForRenderedOffset(raw: string, rendered: number): number | null {
  let seen = 0;
  let shown = 0;
  for (let i = 0; i < raw.length;) {
    const tag = raw.slice(i).match(brTag);
    if (tag) {
      i += tag[0].length;
      shown += 1;
      continue;
    }
    if (hiddenByRendering.has(raw[i])) {
      i++;
      shown++;
      continue;
    }
    if (seen === rendered) return shown;
    seen++;
    i++;
    shown++;
  }
  return seen === rendered ? shown : null;
}

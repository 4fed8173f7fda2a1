/**
 * GFM tables whose lines end in "\r" (a note saved with Windows line endings, which the editor keeps
 * in its text): the GFM table rules read each line without its final "\r", so that such a table
 * parses as it does with "\n" endings. Lines without a final "\r" are left to the GFM parser.
 */
import type { BlockContext, Element, LeafBlock, Line, MarkdownConfig } from "@lezer/markdown";

const delimiterLine = /^(?:\s*>)*(?:\s*\|)?(\s*:?-+:?\s*\|)+(\s*:?-+:?\s*)?$/;
const withoutReturn = (text: string) => (text.endsWith("\r") ? text.slice(0, -1) : text);

/** The number of cells in a row's text from `start`; with `elts`, pushes its delimiters and cells. */
function parseRow(cx: BlockContext, line: string, start = 0, elts?: Element[], offset = 0): number {
  let count = 0;
  let first = true;
  let cellStart = -1;
  let cellEnd = -1;
  let escaped = false;
  const cell = () =>
    elts!.push(
      cx.elt(
        "TableCell",
        offset + cellStart,
        offset + cellEnd,
        cx.parser.parseInline(line.slice(cellStart, cellEnd), offset + cellStart),
      ),
    );
  for (let i = start; i < line.length; i++) {
    const next = line.charCodeAt(i);
    if (next == 124 && !escaped) {
      if (!first || cellStart > -1) count++;
      first = false;
      if (elts) {
        if (cellStart > -1) cell();
        elts.push(cx.elt("TableDelimiter", i + offset, i + offset + 1));
      }
      cellStart = cellEnd = -1;
    } else if (escaped || (next != 32 && next != 9)) {
      if (cellStart < 0) cellStart = i;
      cellEnd = i + 1;
    }
    escaped = !escaped && next == 92;
  }
  if (cellStart > -1) {
    count++;
    if (elts) cell();
  }
  return count;
}

function hasPipe(text: string, start: number): boolean {
  for (let i = start; i < text.length; i++) {
    const next = text.charCodeAt(i);
    if (next == 124) return true;
    if (next == 92) i++;
  }
  return false;
}

/** Null before the second line, false when the lines are no table, else the rows read so far. */
class CrlfTableParser {
  rows: Element[] | false | null = null;
  nextLine(cx: BlockContext, line: Line, leaf: LeafBlock): boolean {
    const text = withoutReturn(line.text);
    if (this.rows === null) {
      this.rows = false;
      const header = withoutReturn(leaf.content);
      const rest = text.slice(line.pos);
      if ((line.next == 45 || line.next == 58 || line.next == 124) && delimiterLine.test(rest)) {
        const firstRow: Element[] = [];
        if (parseRow(cx, header, 0, firstRow, leaf.start) == parseRow(cx, rest, 0))
          this.rows = [
            cx.elt("TableHeader", leaf.start, leaf.start + header.length, firstRow),
            cx.elt("TableDelimiter", cx.lineStart + line.pos, cx.lineStart + text.length),
          ];
      }
    } else if (this.rows) {
      const content: Element[] = [];
      parseRow(cx, text, line.pos, content, cx.lineStart);
      this.rows.push(cx.elt("TableRow", cx.lineStart + line.pos, cx.lineStart + text.length, content));
    }
    return false;
  }
  finish(cx: BlockContext, leaf: LeafBlock): boolean {
    if (!this.rows) return false;
    cx.addLeafElement(leaf, cx.elt("Table", leaf.start, leaf.start + withoutReturn(leaf.content).length, this.rows));
    return true;
  }
}

/** Tables over "\r\n" lines, tried before the GFM table parser. */
export const CrlfTables: MarkdownConfig = {
  parseBlock: [
    {
      name: "CrlfTable",
      leaf: (_cx, leaf) => (leaf.content.endsWith("\r") && hasPipe(leaf.content, 0) ? new CrlfTableParser() : null),
      endLeaf(cx, line, leaf) {
        if (!line.text.endsWith("\r") || leaf.parsers.some((p) => p instanceof CrlfTableParser)) return false;
        const text = withoutReturn(line.text);
        if (!hasPipe(text, line.basePos)) return false;
        const next = withoutReturn(cx.peekLine());
        return delimiterLine.test(next) && parseRow(cx, text, line.basePos) == parseRow(cx, next, line.basePos);
      },
      before: "Table",
    },
  ],
};

// The table widget's React view: the table drawn from the widget's copy of its text, one cell
// edited at a time in a text box, the context menu and the add buttons. Every edit reads the live
// table from the editor first and is written back as the smallest change.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { readTable, tableRow, tableRowCount, type TableAlign, type TableModel } from "./tableModel";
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
import { CellContent } from "./cellContent";
import { followHolding } from "../links/wikiLinks";

/** What the view needs from the widget around it. */
export interface TableViewProps {
  view: EditorView;
  text: string;
  readOnly: boolean;
  /** The live table in the editor's document, or null when it moved or vanished. */
  liveTable: () => TableModel | null;
  /** Follows a wiki-link; the keys typed until the promise it answers settles go to the note it opens. */
  onNavigate?: (target: string) => unknown;
}

interface OpenCell {
  row: number;
  column: number;
  text: string;
  rawAtOpen: string;
  caret: number | null;
}

interface Menu {
  x: number;
  y: number;
  row: number;
  column: number;
}

const moved = "This table moved while you were typing; the edit was not saved.";
const changedElsewhere = "Changed by someone else while you were typing.";

/** The offset in a cell's rendered text under a point, or null when the point is not in the cell. */
function renderedOffsetAt(cell: HTMLElement, x: number, y: number): number | null {
  const at = document.caretPositionFromPoint?.(x, y);
  const node = at?.offsetNode;
  if (!at || !node || !cell.contains(node)) return null;
  const range = document.createRange();
  range.setStart(cell, 0);
  range.setEnd(node, at.offset);
  return range.toString().length;
}

/** Applies table changes as one transaction. */
function dispatchChanges(view: EditorView, changes: TableChange[]) {
  if (changes.length === 0) return;
  view.dispatch({ changes, userEvent: "input.table", scrollIntoView: false });
}

/** The table widget's view. */
export function TableView({ view, text, readOnly, liveTable, onNavigate }: TableViewProps) {
  const table = readTable(Text.of(text.split("\n")), 0, text.length);
  const [open, setOpen] = useState<OpenCell | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const noteTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // True while the editor takes focus on purpose, so the text box's blur writes nothing more.
  const focusingEditor = useRef(false);
  const openRef = useRef<OpenCell | null>(null);
  openRef.current = open;

  const showNote = useCallback((message: string) => {
    setNote(message);
    if (noteTimer.current) clearTimeout(noteTimer.current);
    noteTimer.current = setTimeout(() => setNote(null), 4000);
  }, []);
  useEffect(() => () => void (noteTimer.current && clearTimeout(noteTimer.current)), []);

  // Writes the open cell's text box; answers the live table after the write, or null.
  const commit = useCallback((): TableModel | null => {
    const cell = openRef.current;
    if (!cell) return liveTable();
    const live = liveTable();
    if (!live) {
      showNote(moved);
      return null;
    }
    const current = tableRow(live, cell.row)?.cells[cell.column]?.raw ?? "";
    if (current !== cell.rawAtOpen) showNote(changedElsewhere);
    dispatchChanges(view, setCell(live, cell.row, cell.column, cellTextToWrite(current, cell.text)));
    return liveTable();
  }, [liveTable, showNote, view]);

  const openCell = useCallback(
    (row: number, column: number, caret: number | null = null) => {
      if (readOnly) return;
      const live = liveTable() ?? table;
      const raw = tableRow(live, row)?.cells[column]?.raw ?? "";
      setOpen({ row, column, text: shownCellText(raw), rawAtOpen: raw, caret });
    },
    [liveTable, readOnly, table],
  );

  const focusEditor = useCallback(() => {
    focusingEditor.current = true;
    try {
      view.focus();
    } finally {
      focusingEditor.current = false;
    }
  }, [view]);

  const leave = useCallback(
    (after: boolean) => {
      const live = commit() ?? liveTable();
      setOpen(null);
      focusEditor();
      if (!live) return;
      const at = after ? Math.min(live.to + 1, view.state.doc.length) : Math.max(live.from - 1, 0);
      view.dispatch({ selection: { anchor: at } });
    },
    [commit, focusEditor, liveTable, view],
  );

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!open) return;
    const box = event.currentTarget;
    const rows = tableRowCount(table);
    const moveTo = (row: number, column: number) => {
      commit();
      openCell(row, column);
    };
    if (event.key === "Escape") {
      event.preventDefault();
      setOpen(null);
      focusEditor();
    } else if (event.key === "Enter" && (event.shiftKey || event.altKey)) {
      event.preventDefault();
      const { selectionStart: a, selectionEnd: b } = box;
      const next = open.text.slice(0, a) + "\n" + open.text.slice(b);
      setOpen({ ...open, text: next, caret: a + 1 });
    } else if (event.key === "Enter") {
      event.preventDefault();
      const live = commit();
      if (open.row >= rows - 1 && live) dispatchChanges(view, addRow(live, live.rows.length - 1));
      openCell(open.row + 1, open.column);
    } else if (event.key === "Tab") {
      event.preventDefault();
      const columns = Math.max(table.columns, 1);
      const index = open.row * columns + open.column + (event.shiftKey ? -1 : 1);
      const wrapped = (index + rows * columns) % (rows * columns);
      moveTo(Math.floor(wrapped / columns), wrapped % columns);
    } else if ((event.key === "ArrowUp" || event.key === "ArrowDown") && !event.shiftKey) {
      const up = event.key === "ArrowUp";
      const go = () => {
        if (up && open.row === 0) return leave(false);
        if (!up && open.row >= rows - 1) return leave(true);
        moveTo(open.row + (up ? -1 : 1), open.column);
      };
      const lineHeight = parseFloat(getComputedStyle(box).lineHeight);
      const oneLine = box.scrollHeight <= 1.5 * (Number.isFinite(lineHeight) ? lineHeight : 20);
      if (oneLine) {
        event.preventDefault();
        go();
        return;
      }
      const before = box.selectionStart;
      requestAnimationFrame(() => {
        if (box.selectionStart === before) go();
      });
    }
  };

  // Focus leaving the box writes and closes; a blur of a box whose cell is no longer the open one
  // (the keys above moved on and already wrote it) writes nothing.
  const onBlur = (row: number, column: number) => {
    const current = openRef.current;
    if (focusingEditor.current || current?.row !== row || current.column !== column) return;
    commit();
    setOpen(null);
  };

  const onCellClick = (event: MouseEvent, row: number, column: number) => {
    const target = event.target as HTMLElement;
    const link = target.closest<HTMLElement>(".cm-md-link");
    if (link?.dataset.href) {
      window.open(link.dataset.href, "_blank", "noopener");
      return;
    }
    const wiki = target.closest<HTMLElement>(".cm-wikilink");
    if (wiki?.dataset.target !== undefined) {
      if (onNavigate) followHolding(view, wiki.dataset.target, onNavigate);
      return;
    }
    if (open) commit();
    const content = (event.currentTarget as HTMLElement).querySelector<HTMLElement>(".cm-md-cell-content");
    const rendered = content ? renderedOffsetAt(content, event.clientX, event.clientY) : null;
    const raw = tableRow(table, row)?.cells[column]?.raw ?? "";
    openCell(row, column, rendered === null ? null : caretForRenderedOffset(raw, rendered));
  };

  const onContextMenu = (event: MouseEvent, row: number, column: number) => {
    if (readOnly) return;
    event.preventDefault();
    setMenu({ x: event.clientX, y: event.clientY, row, column });
  };

  const runMenu = (make: (live: TableModel) => TableChange[]) => {
    setMenu(null);
    const live = commit();
    setOpen(null);
    if (live) dispatchChanges(view, make(live));
  };

  const addRowAtEnd = () => {
    const live = commit();
    if (!live) return;
    dispatchChanges(view, addRow(live, live.rows.length - 1));
    openCell(tableRowCount(live), 0);
  };

  const drawRow = (row: number) => {
    const line = tableRow(table, row)!;
    const Cell = row === 0 ? "th" : "td";
    return (
      <tr key={row}>
        {Array.from({ length: table.columns }, (_, column) => {
          const raw = line.cells[column]?.raw ?? "";
          const isOpen = open?.row === row && open.column === column;
          const align = table.aligns[column] ?? undefined;
          return (
            <Cell
              key={column}
              className={isOpen ? "cm-md-cell-open" : undefined}
              style={align ? { textAlign: align } : undefined}
              onClick={isOpen ? undefined : (e) => onCellClick(e, row, column)}
              onContextMenu={(e) => onContextMenu(e, row, column)}
            >
              {isOpen ? (
                <CellEditor
                  cell={open}
                  onChange={(next) => setOpen({ ...open, text: next })}
                  onKeyDown={onKeyDown}
                  onBlur={() => onBlur(row, column)}
                />
              ) : (
                <span
                  className={`cm-md-cell cm-md-cell-content${!/<br/i.test(raw) && raw.length <= 30 ? " cm-md-cell-short" : ""}`}
                >
                  {raw === "" ? "\u200b" : <CellContent raw={raw} />}
                </span>
              )}
            </Cell>
          );
        })}
      </tr>
    );
  };

  return (
    <div
      className="cm-md-table-wrap"
      onMouseDown={(event) => {
        const target = event.target as HTMLElement;
        if (!target.closest("textarea, input, button")) event.preventDefault();
      }}
    >
      <div className="cm-md-table-row">
        <table>
          <thead>{drawRow(0)}</thead>
          <tbody>{table.rows.map((_, i) => drawRow(i + 1))}</tbody>
        </table>
        {readOnly ? null : (
          <button
            type="button"
            className="cm-md-add-col"
            aria-label="Add column"
            onClick={() => runMenu((live) => insertColumn(live, live.columns - 1))}
          >
            +
          </button>
        )}
      </div>
      {readOnly ? null : (
        <button type="button" className="cm-md-add-row" aria-label="Add row" onClick={addRowAtEnd}>
          +
        </button>
      )}
      {note ? <div className="cm-md-table-note">{note}</div> : null}
      {menu ? <TableMenu menu={menu} columns={table.columns} onClose={() => setMenu(null)} run={runMenu} /> : null}
    </div>
  );
}

function CellEditor({
  cell,
  onChange,
  onKeyDown,
  onBlur,
}: {
  cell: OpenCell;
  onChange: (text: string) => void;
  onKeyDown: (event: KeyboardEvent<HTMLTextAreaElement>) => void;
  onBlur: () => void;
}) {
  const box = useRef<HTMLTextAreaElement>(null);
  // Focus and place the caret on opening, and again when a line break was put in at the caret.
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    element.focus();
    const at = cell.caret ?? element.value.length;
    element.setSelectionRange(at, at);
  }, [cell.caret]);
  return (
    <div className="cm-md-cell-editor">
      <span className="cm-md-cell cm-md-cell-sizer" aria-hidden="true">
        {cell.text + "\u200b"}
      </span>
      <textarea
        ref={box}
        className="cm-md-cell-input"
        rows={1}
        spellCheck
        aria-label={`Row ${cell.row + 1}, column ${cell.column + 1}`}
        value={cell.text}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onKeyDown}
        onBlur={onBlur}
      />
    </div>
  );
}

function TableMenu({
  menu,
  columns,
  onClose,
  run,
}: {
  menu: Menu;
  columns: number;
  onClose: () => void;
  run: (make: (live: TableModel) => TableChange[]) => void;
}) {
  const element = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: menu.x, top: menu.y });
  useLayoutEffect(() => {
    const box = element.current?.getBoundingClientRect();
    if (!box) return;
    setPlace({
      left: Math.max(0, Math.min(menu.x, window.innerWidth - box.width)),
      top: Math.max(0, Math.min(menu.y, window.innerHeight - box.height)),
    });
  }, [menu.x, menu.y]);
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => event.key === "Escape" && onClose();
    const onDown = (event: globalThis.MouseEvent) => {
      if (!element.current?.contains(event.target as Node)) onClose();
    };
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("blur", onClose);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("blur", onClose);
      window.removeEventListener("keydown", onKey);
    };
  }, [onClose]);
  const { row, column } = menu;
  const align = (to: TableAlign) => (live: TableModel) => alignColumn(live, column, to);
  const items: [string, boolean, (live: TableModel) => TableChange[]][] = [
    ["Insert row above", row === 0, (live) => addRow(live, row - 2)],
    ["Insert row below", false, (live) => addRow(live, row - 1)],
    ["Insert column left", false, (live) => insertColumn(live, column - 1)],
    ["Insert column right", false, (live) => insertColumn(live, column)],
    ["Delete row", row === 0, (live) => deleteRow(live, row - 1)],
    ["Delete column", columns <= 1, (live) => deleteColumn(live, column)],
    ["Align left", false, align("left")],
    ["Align center", false, align("center")],
    ["Align right", false, align("right")],
  ];
  return createPortal(
    <div
      ref={element}
      className="context-menu menu-portal cm-md-table-menu"
      role="menu"
      style={{ position: "fixed", left: place.left, top: place.top }}
    >
      {items.map(([label, disabled, make]) => (
        <button key={label} type="button" role="menuitem" disabled={disabled} onClick={() => run(make)}>
          {label}
        </button>
      ))}
    </div>,
    document.body,
  );
}

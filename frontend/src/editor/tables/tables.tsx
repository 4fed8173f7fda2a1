// Tables in the editor: every `Table` node is shown as the table widget through the block widget
// framework, and its text is one atomic range for cursor movement.
import type { EditorState, Extension } from "@codemirror/state";
import { type DecorationSet, EditorView } from "@codemirror/view";
import { blockWidgetRanges, blockWidgetSources } from "../blockWidgets";
import { readTable, type TableModel } from "./tableModel";
import { TableView } from "./TableView";
import { ReactWidget } from "./reactWidget";
import { changesTypedTable, isTypedTable, tableNodeAt, typedTable } from "./typedTable";

/** What the tables need from the editor around them. */
export interface TableOptions {
  onNavigate?: (target: string) => void;
}

class TableWidget extends ReactWidget {
  readonly className = "cm-md-table cm-block-inset";

  constructor(
    readonly text: string,
    readonly readOnly: boolean,
    readonly options: TableOptions,
  ) {
    super();
  }

  eq(other: TableWidget) {
    return other.text === this.text && other.readOnly === this.readOnly;
  }

  get estimatedHeight() {
    return 34 * (this.text.split("\n").length - 1) + 24;
  }

  content(view: EditorView, dom: HTMLElement) {
    const liveTable = (): TableModel | null => {
      let pos: number;
      try {
        pos = view.posAtDOM(dom);
      } catch {
        return null;
      }
      const node = tableNodeAt(view.state, pos);
      return node ? readTable(view.state.doc, node.from, node.to) : null;
    };
    return (
      <TableView
        view={view}
        text={this.text}
        readOnly={this.readOnly}
        liveTable={liveTable}
        onNavigate={this.options.onNavigate}
      />
    );
  }
}

const tableTheme = EditorView.baseTheme({
  // Padding, not margin: the editor measures a widget's height without its margins, and a
  // mismatch puts clicks and ArrowUp/ArrowDown below the table on the wrong line.
  ".cm-md-table": { padding: "var(--sp-3, 12px) 0" },
  ".cm-md-table-wrap": { display: "flex", flexDirection: "column", userSelect: "none" },
  ".cm-md-table-row": {
    display: "flex",
    overflowX: "auto",
    scrollbarWidth: "thin",
    scrollbarColor: "var(--border) transparent",
  },
  ".cm-md-table-row::-webkit-scrollbar": { height: "8px" },
  ".cm-md-table-row::-webkit-scrollbar-thumb": { background: "var(--border)", borderRadius: "4px" },
  ".cm-md-table table": { borderCollapse: "collapse", width: "100%", fontSize: "0.95em" },
  ".cm-md-table th, .cm-md-table td": {
    border: "1px solid var(--border)",
    padding: "var(--sp-1, 4px) var(--sp-3, 12px)",
    textAlign: "left",
    cursor: "text",
    whiteSpace: "normal",
    height: "1.6em",
    verticalAlign: "top",
  },
  ".cm-md-table th": { background: "var(--bg-subtle)", fontWeight: "700" },
  ".cm-md-cell-content": { display: "inline-block", minWidth: "24ch" },
  ".cm-md-cell-short": { whiteSpace: "nowrap", minWidth: "0" },
  ".cm-md-table .cm-md-cell-open": { background: "var(--bg-subtle)", boxShadow: "inset 0 0 0 2px var(--accent)" },
  ".cm-md-cell-editor": { position: "relative", display: "inline-block", minWidth: "8ch", width: "100%" },
  ".cm-md-cell-sizer": { visibility: "hidden", whiteSpace: "pre-wrap", display: "block" },
  ".cm-md-cell-input": {
    position: "absolute",
    inset: "0",
    width: "100%",
    height: "100%",
    background: "transparent",
    border: "none",
    outline: "none",
    padding: "0",
    margin: "0",
    font: "inherit",
    color: "inherit",
    textAlign: "inherit",
    resize: "none",
    overflow: "hidden",
  },
  ".cm-md-table code": {
    fontFamily: "var(--font-mono)",
    fontSize: "0.9em",
    background: "var(--bg-subtle)",
  },
  ".cm-md-table .cm-md-link, .cm-md-table .cm-wikilink": {
    color: "var(--link)",
    textDecoration: "underline",
    cursor: "pointer",
  },
  ".cm-md-add-col, .cm-md-add-row": {
    width: "22px",
    height: "22px",
    opacity: "0",
    border: "none",
    background: "transparent",
    cursor: "pointer",
  },
  ".cm-md-table:hover .cm-md-add-col, .cm-md-table:hover .cm-md-add-row, .cm-md-add-col:focus-visible, .cm-md-add-row:focus-visible":
    { opacity: "1" },
  ".cm-md-add-col:hover, .cm-md-add-row:hover": { color: "var(--accent-ink)", background: "var(--accent-soft)" },
  // Inside the button: the scrolling row around "Add column" clips anything drawn outside it.
  ".cm-md-add-col:focus-visible, .cm-md-add-row:focus-visible": { boxShadow: "inset 0 0 0 2px var(--focus-colour)" },
  ".cm-md-table-note": { fontSize: "var(--fs-xs)", color: "var(--text-tertiary)" },
});

/**
 * The tables of a markdown note as block widgets, shown also while the cursor is near them; the
 * one being typed shows as text until the cursor leaves it.
 */
export function tableWidgets(options: TableOptions = {}): Extension {
  return [
    typedTable,
    blockWidgetSources.of({
      nodes: ["Table"],
      always: true,
      changes: changesTypedTable,
      widget: (node, state) =>
        isTypedTable(state, node.from)
          ? null
          : new TableWidget(state.doc.sliceString(node.from, node.to), state.readOnly, options),
    }),
    tableTheme,
  ];
}

/**
 * The spans of the tables shown as widgets now, told apart by the node each decoration names (a
 * syntax tree lookup per widget would run on every key and cursor move).
 */
function tableWidgetRanges(state: EditorState): DecorationSet {
  const all = blockWidgetRanges(state);
  let tables = tableRangesOf.get(all);
  if (tables === undefined) {
    tables = all.update({ filter: (_from, _to, value) => value.spec.node === "Table" });
    tableRangesOf.set(all, tables);
  }
  return tables;
}

/** The tables' spans per set of block widgets: cursor moves keep the set, so they reuse them. */
const tableRangesOf = new WeakMap<DecorationSet, DecorationSet>();

/** Whether the empty main cursor sits on the edge of a table shown as its widget. */
function atTableEdge(state: EditorState): boolean {
  const { main } = state.selection;
  if (!main.empty) return false;
  let edge = false;
  blockWidgetRanges(state).between(main.head, main.head, (from, to, value) => {
    if (value.spec.node === "Table" && (from === main.head || to === main.head)) edge = true;
  });
  return edge;
}

/**
 * A key typed with the cursor on a table widget's edge (just before or after the table, where the
 * page has no text for the browser to type into) goes into the text at the cursor; the table then
 * shows as text while it is typed.
 */
const typingAtTableEdge = EditorView.domEventHandlers({
  keydown(event, view) {
    const altGr = event.getModifierState("AltGraph");
    if (event.key.length !== 1 || event.metaKey || event.isComposing || ((event.ctrlKey || event.altKey) && !altGr))
      return false;
    if (view.state.readOnly || !atTableEdge(view.state)) return false;
    event.preventDefault();
    view.dispatch(
      view.state.update(view.state.replaceSelection(event.key), { userEvent: "input.type", scrollIntoView: true }),
    );
    return true;
  },
});

/** The text of every table as one atomic range for cursor movement, and typing at its edges. */
export const tableAtomicRanges: Extension = [
  EditorView.atomicRanges.of((view) => tableWidgetRanges(view.state)),
  typingAtTableEdge,
];

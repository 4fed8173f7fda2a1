/**
 * The table being typed: a table whose text holds the cursor because the person typed it there
 * shows as text, so that every key lands in the text as typed; the table widget takes over once
 * the cursor leaves it.
 *
 * The anchor is the main cursor after the latest typing transaction (anything with an `input` or
 * `delete` user event except the table widget's and the properties panel's own edits). A change
 * of the selection alone keeps the anchor while the cursor stays in the anchored table's text or
 * on the blank line just after it (where Enter after the last row lands), and drops it otherwise.
 * Changes by others move it along. The table shows as text only while the editor has focus.
 */
import { StateField, type EditorState, type Transaction } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";
import { changesFocus, focused } from "../activeText";
import { blockWidgetTree } from "../blockWidgets";

const typing = (tr: Transaction) =>
  tr.docChanged &&
  (tr.isUserEvent("input") || tr.isUserEvent("delete")) &&
  !tr.isUserEvent("input.table") &&
  !tr.isUserEvent("input.properties");

/** The `Table` node at `pos` or one after it, in the current document. */
export function tableNodeAt(state: EditorState, pos: number): { from: number; to: number } | null {
  const tree = blockWidgetTree(state);
  for (const at of [pos, pos + 1]) {
    if (at > state.doc.length) continue;
    for (let node: SyntaxNode | null = tree.resolveInner(at, 1); node; node = node.parent) {
      if (node.name === "Table") return { from: node.from, to: node.to };
    }
  }
  return null;
}

/** The span of the `Table` node whose text holds `pos`, ends included. */
const tableHolding = (state: EditorState, pos: number) => tableNodeAt(state, Math.max(0, pos - 1));

/** The table whose typing region holds `pos`: its lines, or the blank line right after them. */
function typedTableAt(state: EditorState, pos: number): { from: number; to: number } | null {
  const line = state.doc.lineAt(pos);
  const inside = tableHolding(state, pos);
  if (inside) return inside;
  if (line.number === 1 || line.text.trim() !== "") return null;
  const before = tableHolding(state, line.from - 1);
  return before && state.doc.lineAt(before.to).number === line.number - 1 ? before : null;
}

/** The field that keeps the anchor. */
export const typedTable = StateField.define<number | null>({
  create: () => null,
  update(at, tr) {
    const head = tr.state.selection.main.head;
    if (typing(tr)) return head;
    if (at === null) return null;
    if (tr.docChanged) at = tr.changes.mapPos(at);
    if (!tr.selection) return at;
    const table = typedTableAt(tr.state, at);
    return table && typedTableAt(tr.state, head)?.from === table.from ? head : null;
  },
});

// The start of the table being typed in a state, found once per state however many tables it has.
const typedStarts = new WeakMap<EditorState, number | null>();

/** Whether the table whose node starts at `from` is the one being typed, so it shows as text. */
export function isTypedTable(state: EditorState, from: number): boolean {
  if (!typedStarts.has(state)) {
    const at = state.field(typedTable, false);
    typedStarts.set(state, at == null || !focused(state) ? null : (typedTableAt(state, at)?.from ?? null));
  }
  return typedStarts.get(state) === from;
}

/** Whether a transaction may change which table is being typed (for the block widgets). */
export function changesTypedTable(tr: Transaction): boolean {
  const before = tr.startState.field(typedTable, false) ?? null;
  const after = tr.state.field(typedTable, false) ?? null;
  return (before === null) !== (after === null) || (after !== null && changesFocus(tr.effects));
}

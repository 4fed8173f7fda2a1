/**
 * Tab and Shift-Tab: Tab indents every touched line when the main cursor's line is list-like or
 * the main selection is not empty, and otherwise types the indent unit; Shift-Tab takes one
 * indent off every touched line.
 */
import type { StateCommand } from "@codemirror/state";
import { indentUnit } from "@codemirror/language";
import { keymap } from "@codemirror/view";
import { touchedLines } from "./commandRange";

const LIST_LIKE = /^\s*(?:[-*+]|\d+[.)]|>)\s/;

/** Tab. */
const indentOrInsert: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const unit = state.facet(indentUnit);
  const main = state.selection.main;
  if (LIST_LIKE.test(state.doc.lineAt(main.head).text) || !main.empty) {
    const changes = touchedLines(state).map((n) => ({ from: state.doc.line(n).from, insert: unit }));
    dispatch(state.update({ changes, userEvent: "input.indent", scrollIntoView: true }));
  } else {
    dispatch(state.update(state.replaceSelection(unit), { userEvent: "input", scrollIntoView: true }));
  }
  return true;
};

/** Shift-Tab: not handled when no line had an indent to lose. */
const outdentLines: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const width = state.facet(indentUnit).length;
  const changes = [];
  for (const n of touchedLines(state)) {
    const line = state.doc.line(n);
    const lead = line.text.startsWith("\t") ? 1 : /^ */.exec(line.text)![0].length;
    const drop = Math.min(lead, line.text.startsWith("\t") ? 1 : width);
    if (drop > 0) changes.push({ from: line.from, to: line.from + drop });
  }
  if (changes.length === 0) return false;
  dispatch(state.update({ changes, userEvent: "input.indent", scrollIntoView: true }));
  return true;
};

/** The Tab and Shift-Tab keymap. */
export const indentKeymap = keymap.of([
  { key: "Tab", run: indentOrInsert, preventDefault: true },
  { key: "Shift-Tab", run: outdentLines, preventDefault: true },
]);

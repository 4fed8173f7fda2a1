/**
 * The formatting keys: marks toggled around each selection, links, headings and hard breaks.
 * Every command reports "not handled" in a read-only editor, so the key does nothing there.
 */
import { EditorSelection, type StateCommand } from "@codemirror/state";
import { keymap, type KeyBinding } from "@codemirror/view";
import { commandRange, touchedLines } from "./commandRange";

const ADDRESS = /^(?:[a-z][a-z0-9+.-]*:\/\/|mailto:|www\.)\S+$/i;
const HEADING_PREFIX = /^#{1,6}[ \t]+/;

/** Toggles the mark `mark` around each selection range. */
function toggleMark(mark: string): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly) return false;
    const n = mark.length;
    const tr = state.changeByRange((selected) => {
      const range = commandRange(state, selected);
      const { from, to } = range;
      const text = state.sliceDoc(from, to);
      if (state.sliceDoc(from - n, from) === mark && state.sliceDoc(to, to + n) === mark) {
        return {
          changes: [
            { from: from - n, to: from },
            { from: to, to: to + n },
          ],
          range: EditorSelection.range(from - n, to - n),
        };
      }
      if (text.length >= 2 * n && text.startsWith(mark) && text.endsWith(mark)) {
        return {
          changes: [
            { from, to: from + n },
            { from: to - n, to },
          ],
          range: EditorSelection.range(from, to - 2 * n),
        };
      }
      return {
        changes: [
          { from, insert: mark },
          { from: to, insert: mark },
        ],
        range: range.empty ? EditorSelection.cursor(from + n) : EditorSelection.range(from + n, to + n),
      };
    });
    dispatch(state.update(tr, { userEvent: "input.format", scrollIntoView: true }));
    return true;
  };
}

/** Turns each selection range into a link: an address goes in the parentheses, other text in the brackets. */
const makeLink: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const tr = state.changeByRange((selected) => {
    const { from, to } = commandRange(state, selected);
    const text = state.sliceDoc(from, to);
    const address = ADDRESS.test(text);
    const insert = address ? `[](${text})` : `[${text}]()`;
    const cursor = address ? from + 1 : from + text.length + 3;
    return { changes: { from, to, insert }, range: EditorSelection.cursor(cursor) };
  });
  dispatch(state.update(tr, { userEvent: "input.format", scrollIntoView: true }));
  return true;
};

/** Toggles a heading of `level` on every line a selection touches. */
function toggleHeading(level: number): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly) return false;
    const lines = touchedLines(state);
    if (lines.length === 0) return false;
    const marks = "#".repeat(level);
    const changes = lines.map((number) => {
      const line = state.doc.line(number);
      const prefix = HEADING_PREFIX.exec(line.text)?.[0] ?? "";
      const to = line.from + prefix.length;
      return prefix.trimEnd() === marks ? { from: line.from, to } : { from: line.from, to, insert: `${marks} ` };
    });
    dispatch(state.update({ changes, userEvent: "input.format", scrollIntoView: true }));
    return true;
  };
}

/** Replaces the selection with two spaces and a line break. */
const hardBreak: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  dispatch(state.update(state.replaceSelection("  \n"), { userEvent: "input.hardbreak", scrollIntoView: true }));
  return true;
};

const bind = (key: string, run: StateCommand): KeyBinding => ({ key, run, preventDefault: true });

/** The formatting keymap. */
export const formattingKeymap = keymap.of([
  bind("Mod-b", toggleMark("**")),
  bind("Mod-i", toggleMark("*")),
  bind("Mod-e", toggleMark("`")),
  bind("Mod-Shift-x", toggleMark("~~")),
  bind("Mod-Shift-h", toggleMark("==")),
  bind("Mod-k", makeLink),
  bind("Shift-Enter", hardBreak),
  ...[1, 2, 3, 4, 5, 6].map((level) => bind(`Mod-Alt-${level}`, toggleHeading(level))),
]);

/**
 * Tasks: `- [ ]` lines get a clickable checkbox in place of their box away from the selection, and
 * `Mod-l` turns lines into tasks or flips their boxes.
 */
import { Decoration, EditorView, keymap, type DecorationSet } from "@codemirror/view";
import type { EditorState, Range, StateCommand } from "@codemirror/state";
import { linesActive } from "../activeText";
import { decorationPlugin, textViewOrSelectionChanged, type Span } from "../decorationPlugin";
import { ElementWidget } from "../elementWidget";
import { touchedLines } from "./commandRange";

const TASK = /^(\s*[-*+]\s+)\[([ xX])\]\s/;
const LIST_ITEM = /^\s*[-*+]\s+/;

type TextChange = { from: number; to?: number; insert: string };

/** The change that flips the box of the task line starting at `from`, or null for another line. */
function flipBox(state: EditorState, lineFrom: number): TextChange | null {
  const line = state.doc.lineAt(lineFrom);
  const task = TASK.exec(line.text);
  if (!task) return null;
  const at = line.from + task[1].length + 1;
  return { from: at, to: at + 1, insert: task[2] === " " ? "x" : " " };
}

/** `Mod-l`: flips task boxes, makes list items tasks, and other lines task list items. */
const toggleTask: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const changes = touchedLines(state).map((n): TextChange => {
    const line = state.doc.line(n);
    const flip = flipBox(state, line.from);
    if (flip) return flip;
    const item = LIST_ITEM.exec(line.text);
    if (item) return { from: line.from + item[0].length, insert: "[ ] " };
    return { from: line.from + /^\s*/.exec(line.text)![0].length, insert: "- [ ] " };
  });
  dispatch(state.update({ changes, userEvent: "input.toggle-task", scrollIntoView: true }));
  return true;
};

const checkbox = (ticked: boolean) =>
  new ElementWidget(
    `task:${ticked}`,
    () => {
      const box = document.createElement("input");
      box.type = "checkbox";
      box.className = "cm-task-checkbox";
      box.checked = ticked;
      return box;
    },
    true,
  );

function boxes(view: EditorView, ranges: readonly Span[]): DecorationSet {
  const { state } = view;
  const out: Range<Decoration>[] = [];
  for (const { from, to } of ranges) {
    for (let pos = from; pos <= to;) {
      const line = state.doc.lineAt(pos);
      const task = TASK.exec(line.text);
      if (task && !linesActive(state, line.from, line.from)) {
        const at = line.from + task[1].length;
        out.push(Decoration.replace({ widget: checkbox(task[2] !== " ") }).range(at, at + 3));
      }
      pos = line.to + 1;
    }
  }
  return Decoration.set(out, true);
}

/** The checkboxes of task lines; a mouse-down on one flips its box. */
export const taskCheckboxes = [
  decorationPlugin(boxes, textViewOrSelectionChanged, {
    mousedown(event, view) {
      const target = event.target as HTMLElement;
      if (!target.classList?.contains("cm-task-checkbox")) return false;
      event.preventDefault();
      if (view.state.readOnly) return true;
      const change = flipBox(view.state, view.posAtDOM(target));
      if (change) view.dispatch({ changes: change, userEvent: "input.toggle-task" });
      return true;
    },
  }),
  EditorView.baseTheme({
    ".cm-task-checkbox": {
      cursor: "pointer",
      width: "1em",
      height: "1em",
      margin: "0 0.4em 0 0",
      verticalAlign: "-0.1em",
      accentColor: "var(--accent, currentColor)",
    },
  }),
];

/** The task toggle keymap. */
export const taskKeymap = keymap.of([{ key: "Mod-l", run: toggleTask, preventDefault: true }]);

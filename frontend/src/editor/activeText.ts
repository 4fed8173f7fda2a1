/**
 * What the selection touches. With focus, an element is active when some selection range
 * overlaps it (ends included) and a line when some range touches it; without focus nothing is
 * active, so the whole note renders. Focus is kept in the state so that state fields can read it.
 */
import { StateEffect, StateField, type EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";

const setFocus = StateEffect.define<boolean>();

/** Whether the editor has focus, as last reported by the view. */
const editorFocus = StateField.define<boolean>({
  create: () => false,
  update(focused, tr) {
    for (const e of tr.effects) if (e.is(setFocus)) focused = e.value;
    return focused;
  },
});

/** Keeps `editorFocus` in step with the view's focus. */
export const focusTracking: Extension = [
  editorFocus,
  EditorView.focusChangeEffect.of((_state, focusing) => setFocus.of(focusing)),
];

/** Whether a transaction changed the focus. */
export const changesFocus = (effects: readonly StateEffect<unknown>[]) => effects.some((e) => e.is(setFocus));

/** Whether the editor has focus, as kept in the state. */
export const focused = (state: EditorState) => state.field(editorFocus, false) ?? false;

/** Whether some selection range overlaps `from`…`to`, ends included, while the editor has focus. */
export function isActive(state: EditorState, from: number, to: number): boolean {
  return focused(state) && state.selection.ranges.some((r) => r.from <= to && r.to >= from);
}

/** Whether some selection range touches a line of `from`…`to`, while the editor has focus. */
export function linesActive(state: EditorState, from: number, to: number): boolean {
  return isActive(state, state.doc.lineAt(from).from, state.doc.lineAt(to).to);
}

/** A third click (or more) selects the whole line under the pointer. */
import { EditorView } from "@codemirror/view";

/** Mouse handling that selects the line on a triple click; clicks on no position go to CodeMirror. */
export const tripleClickSelectsLine = EditorView.domEventHandlers({
  mousedown(event, view) {
    if (event.detail < 3) return false;
    const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
    if (pos == null) return false;
    const line = view.state.doc.lineAt(pos);
    view.dispatch({ selection: { anchor: line.from, head: line.to }, userEvent: "select" });
    event.preventDefault();
    return true;
  },
});

// The note editor's editing commands on a real note: `window.commandsPage` sets the text with its
// selection written in (`^` a cursor, `«…»` a selected range), reads it back the same way, and
// switches the editor to read-only.
import { Compartment, EditorSelection } from "@codemirror/state";
import { readOnlyExtension } from "../src/editor/editorSetup";
import { mountNoteEditor } from "./tablesNoteEditor";

const readOnly = new Compartment();

void mountNoteEditor({ extraExtensions: [readOnly.of(readOnlyExtension(false))] }).then((view) => {
  const set = (marked: string) => {
    const from = marked.search(/[«^]/);
    const text = marked.replace(/[«»^]/g, "");
    const close = marked.indexOf("»");
    const selection = close < 0 ? EditorSelection.cursor(from) : EditorSelection.range(from, close - 1);
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, selection });
    view.focus();
  };
  const get = () => {
    const { from, to, empty } = view.state.selection.main;
    const doc = view.state.doc.toString();
    return empty
      ? `${doc.slice(0, from)}^${doc.slice(from)}`
      : `${doc.slice(0, from)}«${doc.slice(from, to)}»${doc.slice(to)}`;
  };
  const setReadOnly = (on: boolean) => view.dispatch({ effects: readOnly.reconfigure(readOnlyExtension(on)) });
  Object.assign(window, { commandsPage: { view, set, get, setReadOnly } });
  document.getElementById("root")!.dataset.ready = "true";
});

// The test pages' note editor: the note is read through the host, the editor is built by the
// note editor's state factory, and every change is written back to the file.
import "../src/styles/index.css";
import { EditorView } from "@codemirror/view";
import { readNote, writeNote } from "../src/native/commands";
import { createEditorState, type EditorOptions } from "../src/editor/editorSetup";

/** The note and channel the page was opened on: `?note=<path>&epoch=<n>`. */
export function pageNote(): { path: string; epoch: number } {
  const query = new URLSearchParams(location.search);
  return { path: query.get("note") ?? "", epoch: Number(query.get("epoch")) };
}

/** The path the page writes to; a rename moves it. */
export const currentPath = { value: pageNote().path };

let writes = Promise.resolve();
let count = 0;

/** Writes the note's text to its file after the writes before it; `#saved` counts them. */
export function saveNote(text: string) {
  const { epoch } = pageNote();
  writes = writes
    .then(() => writeNote(currentPath.value, text, epoch))
    .then(() => void (document.getElementById("saved")!.textContent = String(++count)));
}

/** Mounts an editor built by the factory on the note, saving every change. */
export async function mountNoteEditor(options: Omit<EditorOptions, "doc">): Promise<EditorView> {
  const { path, epoch } = pageNote();
  const doc = await readNote(path, epoch);
  const saved = document.createElement("output");
  saved.id = "saved";
  saved.textContent = "0";
  document.body.append(saved);
  return new EditorView({
    parent: document.getElementById("root")!,
    state: createEditorState({ ...options, doc, onChange: saveNote }),
  });
}

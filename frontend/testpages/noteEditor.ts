// The test pages' editor on one note of the open channel: the note is read through the host, the
// given extensions are added to a markdown editor, and every change is written back to the file.
import { EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { readNote, writeNote } from "../src/native/commands";

/** The note and channel the page was opened on: `?note=<path>&epoch=<n>`. */
export function pageNote(): { path: string; epoch: number } {
  const query = new URLSearchParams(location.search);
  return { path: query.get("note") ?? "", epoch: Number(query.get("epoch")) };
}

/** Mounts an editor on the note; `#saved` counts the writes that have finished. */
export async function mountNoteEditor(extensions: (path: string, epoch: number) => Extension) {
  const { path, epoch } = pageNote();
  const doc = await readNote(path, epoch);
  const saved = document.createElement("output");
  saved.id = "saved";
  saved.textContent = "0";
  let writes = Promise.resolve();
  let count = 0;
  const view = new EditorView({
    parent: document.getElementById("root")!,
    state: EditorState.create({
      doc,
      extensions: [
        markdown({ base: markdownLanguage }),
        EditorView.lineWrapping,
        extensions(path, epoch),
        EditorView.updateListener.of((update) => {
          if (!update.docChanged) return;
          const text = update.state.doc.toString();
          writes = writes
            .then(() => writeNote(currentPath.value, text, epoch))
            .then(() => void (saved.textContent = String(++count)));
        }),
      ],
    }),
  });
  document.body.append(saved);
  return view;
}

/** The path the page writes to; a rename moves it. */
export const currentPath = { value: pageNote().path };

// Copy and paste in the note editor on its own: opens the channel folder `folder` and edits the
// note `note` with the clipboard handlers wired to the host (pictures read with `picture_read`,
// pasted pictures saved beside the note with `picture_write`). `window.clipboardPage` lets the
// tests fire clipboard events with their own data, as the browser does for a real paste.
import { EditorView } from "@codemirror/view";
import { markdownLanguage } from "@codemirror/lang-markdown";
import { openVault, readNote } from "../src/native/commands";
import { createEditorState } from "../src/editor/editorSetup";
import { createPictureReader } from "../src/editor/clipboard/pictureReader";
import { savePicture } from "../src/editor/clipboard/pictureSaving";

const params = new URLSearchParams(location.search);
const folder = params.get("folder")!;
const note = params.get("note")!;
const root = document.getElementById("root")!;

const epoch = ((await openVault(folder)) as { epoch: number }).epoch;
const view = new EditorView({
  parent: root,
  state: createEditorState({
    doc: await readNote(note, epoch),
    readPicture: createPictureReader(note, folder, epoch),
    saveAttachment: async (bytes, extension) => {
      const saved = await savePicture(bytes, extension, note, epoch);
      return "path" in saved ? saved.path : null;
    },
  }),
});

const fire = (type: "copy" | "cut" | "paste", data: DataTransfer) =>
  view.contentDOM.dispatchEvent(new ClipboardEvent(type, { clipboardData: data, bubbles: true, cancelable: true }));

(window as unknown as { clipboardPage: unknown }).clipboardPage = {
  text: () => view.state.doc.toString(),
  /** Replaces the text and selects `from`…`to`. */
  reset(text: string, from = text.length, to = from) {
    view.dispatch({
      changes: { from: 0, to: view.state.doc.length, insert: text },
      selection: { anchor: from, head: to },
    });
  },
  /** Puts the cursor at `at`. */
  select(at: number) {
    view.dispatch({ selection: { anchor: at } });
  },
  /** Copies (or cuts) the selection and answers the clipboard's forms. */
  copy(cut = false) {
    const data = new DataTransfer();
    fire(cut ? "cut" : "copy", data);
    return Object.fromEntries(data.types.map((type) => [type, data.getData(type)]));
  },
  /** Pastes the given forms. */
  paste(forms: Record<string, string>) {
    const data = new DataTransfer();
    for (const [type, value] of Object.entries(forms)) data.setData(type, value);
    fire("paste", data);
  },
  /** Drops a picture file made of `bytes` at the start of line `line`. */
  dropPicture(name: string, type: string, bytes: number[], line: number) {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], name, { type }));
    const at = view.coordsAtPos(view.state.doc.line(line).from)!;
    const init = {
      dataTransfer: data,
      clientX: at.left + 1,
      clientY: (at.top + at.bottom) / 2,
      bubbles: true,
      cancelable: true,
    };
    view.contentDOM.dispatchEvent(new DragEvent("drop", init));
  },
  /** Milliseconds to copy the whole note, and to parse its text afresh (the benchmark's baseline). */
  timeCopy() {
    view.dispatch({ selection: { anchor: 0, head: view.state.doc.length } });
    const started = performance.now();
    fire("copy", new DataTransfer());
    const copied = performance.now();
    markdownLanguage.parser.parse(view.state.doc.toString());
    return { copy: copied - started, parse: performance.now() - copied };
  },
  /** Pastes a picture file made of `bytes`. */
  pastePicture(name: string, type: string, bytes: number[]) {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], name, { type }));
    fire("paste", data);
  },
};
root.setAttribute("data-ready", "");

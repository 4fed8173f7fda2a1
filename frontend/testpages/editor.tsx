// The note editor on its own, for the browser tests and benchmarks: opens the channel folder
// `folder`, binds the editor to the note `note` (document id `doc`) through its Yjs text, writes
// the text back to the file after each quiet spell, and keeps folds through the note's UI state.
// `?bare=1` mounts a bare CodeMirror editor with the plain markdown mode instead, as the
// benchmarks' baseline. `window.editorPage` gives the tests the view, the text and the counters.
import "../src/styles/index.css";
import * as Y from "yjs";
import { EditorState, Compartment } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { markdown } from "@codemirror/lang-markdown";
import { yCollab, yUndoManagerKeymap } from "y-codemirror.next";
import { getNoteUiState, openVault, readNote, setNoteUiState, writeNote } from "../src/native/commands";
import { createEditorState, readOnlyExtension } from "../src/editor/editorSetup";
import { foldMemoryListener, restoreFoldsInView } from "../src/editor/foldMemory";

const params = new URLSearchParams(location.search);
const folder = params.get("folder")!;
const note = params.get("note")!;
const docId = params.get("doc") ?? note;
const bare = params.get("bare") == "1";
const root = document.getElementById("root")!;
root.className = "editor-test";
root.style.cssText = "height: 100vh; display: flex; flex-direction: column";

const counters = { saves: 0, uiSaves: 0 };
const show = (key: string, value: string | number) => (root.dataset[key] = String(value));

const EGEST_QUIET_MS = 300;

async function start() {
  const epoch = ((await openVault(folder)) as { epoch: number }).epoch;
  const text = await readNote(note, epoch);
  const ydoc = new Y.Doc();
  const ytext = ydoc.getText("content");
  ytext.insert(0, text);
  const undoManager = new Y.UndoManager(ytext);

  let timer: ReturnType<typeof setTimeout> | null = null;
  let written = text;
  ydoc.on("update", () => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(async () => {
      const now = ytext.toString();
      if (now == written) return;
      await writeNote(note, now, epoch);
      written = now;
      show("saves", ++counters.saves);
    }, EGEST_QUIET_MS);
  });

  const readOnly = new Compartment();
  const saveFolds = (memory: string) =>
    void setNoteUiState(docId, memory, epoch).then(() => show("uiSaves", ++counters.uiSaves));
  const buildState = () =>
    bare
      ? EditorState.create({ doc: ytext.toString(), extensions: [markdown(), EditorView.lineWrapping] })
      : createEditorState({
          doc: ytext.toString(),
          collab: true,
          extraExtensions: [
            yCollab(ytext, null, { undoManager }),
            keymap.of(yUndoManagerKeymap),
            readOnly.of(readOnlyExtension(false)),
            foldMemoryListener(saveFolds),
          ],
        });

  let view = new EditorView({ state: buildState(), parent: root });
  const restore = async () => {
    const memory = await getNoteUiState(docId, epoch);
    if (typeof memory == "string" && !bare) restoreFoldsInView(view, memory);
  };
  await restore();

  /** Closes the editor and opens it again on the same text, answering the milliseconds to first paint. */
  const reopen = async (): Promise<number> => {
    view.destroy();
    const started = performance.now();
    view = new EditorView({ state: buildState(), parent: root });
    await afterPaint();
    const took = performance.now() - started;
    await restore();
    return took;
  };

  Object.assign(window, {
    editorPage: {
      get view() {
        return view;
      },
      ytext,
      undoManager,
      counters,
      reopen,
      afterPaint,
    },
  });
  show("ready", "true");
}

/** Resolves after the next frame has been painted. */
function afterPaint(): Promise<void> {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(0);
    }),
  );
}

start().catch((error: unknown) => show("failed", String(error)));

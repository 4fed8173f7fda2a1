// The Bases on their own against the real host: `?mode=page&path=X.base` shows the Base page of a
// file; `?mode=note&path=N.md` opens a note in the note editor, whose live preview shows its Base
// embeds (`![[….base]]` paragraphs and fenced `base` blocks). `mapsMode` sets the maps preference
// ("ask" by default). Notes opened from a view are recorded in `window.basesOpened`.
import { mapTile, readNote } from "../src/native/commands";
import { EditorView } from "@codemirror/view";
import { baseNotes, readBase } from "../src/bases/baseData";
import { createEditorState } from "../src/editor/editorSetup";
import type { BaseSource } from "../src/bases/baseEmbed";
import { mountBasePage } from "../src/bases/basePage";

const query = new URLSearchParams(location.search);
const mode = query.get("mode") ?? "page";
const path = query.get("path") ?? "";
const mapsMode = query.get("mapsMode") ?? "ask";
const root = document.getElementById("root")!;
const opened: string[] = [];
(window as unknown as { basesOpened: string[] }).basesOpened = opened;
const EPOCH = 0;

const shared = {
  mapsMode,
  readBase: (p: string) => readBase(p, EPOCH),
  notes: () => baseNotes(EPOCH),
  open: (p: string) => void opened.push(p),
  tiles: { load: mapTile },
  openExternal: (url: string) => void opened.push(url),
};

async function showNote(): Promise<void> {
  const text = await readNote(path);
  const source: BaseSource = { ...shared, thisPath: path };
  new EditorView({ state: createEditorState({ doc: text, baseEmbeds: { source } }), parent: root });
}

if (mode === "note") void showNote();
else mountBasePage(root, { ...shared, path, showSource: () => void opened.push(`source:${path}`) });

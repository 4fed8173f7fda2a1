// The Bases on their own against the real host: `?mode=page&path=X.base` shows the Base page of a
// file; `?mode=note&path=N.md` opens a note in the note editor, whose live preview shows its Base
// embeds (`![[….base]]` paragraphs and fenced `base` blocks). `mapsMode` sets the maps preference
// ("ask" by default). Notes opened from a view are recorded in `window.basesOpened`.
import { listBaseNotes, mapTile, readNote } from "../src/native/commands";
import { EditorView } from "@codemirror/view";
import { baseNotes, readBase } from "../src/bases/baseData";
import { createEditorState } from "../src/editor/editorSetup";
import type { BaseSource } from "../src/bases/baseEmbedTarget";
import { mountBasePage } from "../src/bases/basePage";
import { runBaseView } from "../src/bases/runBaseView";
import { evaluateBaseView } from "../src/bases/baseView";
import { present } from "../src/bases/present";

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

// For the benchmark: when the page was opened, the time of `list_base_notes` alone, the time to open the Base again with the notes
// cached, and the time of one view of the cached notes in the
// worker (with the trip there and back) and on the page's own thread.
const page = window as unknown as {
  basesOpenAt: number;
  basesWorkerAlone: (baseText: string) => Promise<{ ms: number; total: number }>;
  basesInPage: (baseText: string) => Promise<number>;
  basesReopen: () => Promise<number>;
  basesFetch: () => Promise<number>;
};
page.basesWorkerAlone = async (baseText) => {
  const notes = await baseNotes(EPOCH);
  const started = performance.now();
  const view = await runBaseView({ baseText, view: null, thisPath: path, notes });
  return { ms: performance.now() - started, total: view.ok ? view.total : -1 };
};
page.basesInPage = async (baseText) => {
  const notes = await baseNotes(EPOCH);
  const started = performance.now();
  present(evaluateBaseView({ baseText, view: null, thisPath: path, notes }));
  return performance.now() - started;
};
page.basesReopen = () =>
  new Promise((done) => {
    const host = document.createElement("div");
    document.body.append(host);
    const started = performance.now();
    const watch = new MutationObserver(() => {
      if (!host.querySelector(".cm-base-table tbody tr")) return;
      watch.disconnect();
      done(performance.now() - started);
    });
    watch.observe(host, { childList: true, subtree: true });
    mountBasePage(host, { ...shared, path, showSource: () => undefined });
  });
page.basesFetch = async () => {
  const started = performance.now();
  await listBaseNotes();
  return performance.now() - started;
};
page.basesOpenAt = performance.now();

if (mode === "note") void showNote();
else mountBasePage(root, { ...shared, path, showSource: () => void opened.push(`source:${path}`) });

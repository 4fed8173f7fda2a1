// The Bases on their own against the real host: `?mode=page&path=X.base` shows the Base page of a
// file; `?mode=note&path=N.md` shows the Base embeds of a note (its `![[….base]]` paragraphs and
// fenced `base` blocks) as the editor's widgets. `mapsMode` sets the maps preference ("ask" by
// default). Notes opened from a view are recorded in `window.basesOpened`.
import { mapTile, readNote } from "../src/native/commands";
import { baseNotes, onBaseRefresh, readBase } from "../src/bases/baseData";
import { baseEmbedOf, BaseEmbedWidget, type BaseSource } from "../src/bases/baseEmbed";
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
  const fence = /^```base\n([\s\S]*?)^```$/gm;
  const targets = [
    ...text
      .split(/\n\s*\n/)
      .map(baseEmbedOf)
      .filter((t) => t !== null),
    ...[...text.matchAll(fence)].map((m) => ({ path: null, view: null, text: m[1] })),
  ];
  let generation = 0;
  let widgets = targets.map((t) => new BaseEmbedWidget(t, generation, source));
  const doms = widgets.map((w) => w.toDOM());
  root.replaceChildren(...doms);
  onBaseRefresh(() => {
    generation++;
    widgets = widgets.map((w, i) => {
      const next = new BaseEmbedWidget(w.target, generation, source);
      next.refillFrom(doms[i]);
      return next;
    });
  });
}

if (mode === "note") void showNote();
else mountBasePage(root, { ...shared, path, showSource: () => void opened.push(`source:${path}`) });

import { afterEach, expect, it, vi } from "vitest";
import { EditorState, RangeSet, type TransactionSpec } from "@codemirror/state";
import { EditorView, type DecorationSet, type ViewPlugin } from "@codemirror/view";
import { forceParsing, syntaxTree } from "@codemirror/language";
import { noteMarkdown } from "./noteMarkdown";
import { focused, focusTracking } from "./activeText";
import { hiddenMarks } from "./hiddenMarks";
import { hashtagMarks } from "./hashtagMarks";
import { blockLineClasses } from "./blockLineClasses";
import { callouts } from "./callouts";
import { codeCopyButtons } from "./codeCopy";
import { foldChevrons, noteFolding } from "./foldChevrons";
import { taskCheckboxes } from "./commands/tasks";
import { wikiLinks } from "./links/wikiLinks";
import { refreshLivePreview } from "./decorationPlugin";

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

type Plugin = ViewPlugin<{ decorations: DecorationSet }>;
const [wikiLinkMarks] = wikiLinks() as unknown as [Plugin];
const [taskBoxes] = taskCheckboxes as unknown as [Plugin];
const plugins: Record<string, Plugin> = {
  hiddenMarks,
  hashtagMarks,
  blockLineClasses,
  callouts,
  codeCopyButtons,
  foldChevrons,
  taskBoxes,
  wikiLinkMarks,
};
const extensions = [noteMarkdown(), focusTracking, noteFolding, ...Object.values(plugins), wikiLinks(), taskCheckboxes];

const DOC = [
  "# Title",
  "",
  "Some **bold** and *slanted* words, a #tag and [a link](https://example.com).",
  "",
  "- item one",
  "  - nested with `code`",
  "- [ ] a task",
  "",
  "> [!note] Callout",
  "> with a body line",
  "",
  "```js",
  "const value = 1;",
  "```",
  "",
  "See [[Other note|other]] and [[Deep#part]].",
  "",
  "Plain text line.",
].join("\n");

const mount = (state: EditorState) => {
  const view = new EditorView({ state, parent: document.body });
  views.push(view);
  return view;
};

const described = (set: DecorationSet, state: EditorState) => {
  const out: string[] = [];
  for (let it = set.iter(); it.value; it.next())
    out.push(`${it.from}-${it.to} ${JSON.stringify(state.sliceDoc(it.from, it.to))} ${JSON.stringify(it.value.spec)}`);
  return out;
};

/** Each step's change, from the cursor or at a place found by its text. */
const at = (view: EditorView, text: string, offset = 0) => view.state.doc.toString().indexOf(text) + offset;
const type = (view: EditorView, insert: string, from = view.state.selection.main.head, to = from): TransactionSpec => ({
  changes: { from, to, insert },
  selection: { anchor: from + insert.length },
  userEvent: "input.type",
});
const STEPS: [string, (view: EditorView) => TransactionSpec | null][] = [
  ["the cursor into the bold word", (v) => ({ selection: { anchor: at(v, "bold", 2) } })],
  ["a key typed in it", (v) => type(v, "x")],
  ["the cursor onto the task", (v) => ({ selection: { anchor: at(v, "a task") } })],
  ["words typed after the task", (v) => type(v, " more", at(v, "a task", 6))],
  ["a new line under the plain text", (v) => type(v, "\nnext", v.state.doc.length)],
  ["a wiki-link typed", (v) => type(v, " [[New", at(v, "next", 4))],
  ["and closed", (v) => type(v, "]]")],
  ["a fence opened above the links", (v) => type(v, "```", at(v, "See [["))],
  ["the fence taken back", (v) => type(v, "", at(v, "```See"), at(v, "```See", 3))],
  ["a key in the callout's title", (v) => type(v, "s", at(v, "Callout", 7))],
  ["a paragraph split in two", (v) => type(v, "\n\n", at(v, " words"))],
  ["a line joined to the one above", (v) => type(v, "", at(v, "\n  - nested"), at(v, "\n  - nested", 1))],
  ["a selection over several blocks", (v) => ({ selection: { anchor: at(v, "Title"), head: at(v, "a task") } })],
  ["a setext underline under a paragraph", (v) => type(v, "\n---", at(v, "Plain text line.", 16))],
  ["a quote started on a list line", (v) => type(v, "> ", at(v, "- [ ] a task"))],
  ["a refresh", () => ({ effects: refreshLivePreview.of(null) })],
  ["the focus lost", (v) => ({ effects: v.state.facet(EditorView.focusChangeEffect).map((f) => f(v.state, false)!) })],
  ["a tag typed", (v) => type(v, " #fresh", at(v, "words", 5))],
  ["a frontmatter-like line at the top", (v) => type(v, "---\na: 1\n---\n", 0)],
  ["the focus back", (v) => ({ effects: v.state.facet(EditorView.focusChangeEffect).map((f) => f(v.state, true)!) })],
  ["keys typed again", (v) => type(v, "yz", at(v, "slanted", 3))],
];

it("draws the same live preview after each change as an editor opened on the changed note", () => {
  const view = mount(EditorState.create({ doc: DOC, extensions }));
  // The focus as the view reports it on a focus event.
  const focusing = (on: boolean) => ({
    effects: view.state.facet(EditorView.focusChangeEffect).map((f) => f(view.state, on)!),
  });
  view.dispatch(focusing(true));
  expect(focused(view.state)).toBe(true);
  expect(view.viewport.to).toBe(view.state.doc.length);
  for (const [step, spec] of STEPS) {
    const tr = spec(view);
    if (tr) view.dispatch(tr);
    forceParsing(view, view.state.doc.length, 5000);
    const fresh = mount(view.state);
    for (const [name, plugin] of Object.entries(plugins)) {
      const ours = view.plugin(plugin)!.decorations;
      const theirs = fresh.plugin(plugin)!.decorations;
      if (!RangeSet.eq([ours], [theirs]))
        expect(described(ours, view.state), `${name} after ${step}`).toEqual(described(theirs, view.state));
    }
    fresh.destroy();
    views.pop();
  }
});

it("keeps the screen's decorations through a key whose parse ran out of time, and builds them once it is parsed", () => {
  const doc = Array.from({ length: 300 }, (_, i) => `Line ${i} with **bold** and a #tag${i}.\n`).join("\n");
  const view = mount(EditorState.create({ doc, extensions }));
  forceParsing(view, doc.length, 5000);
  const before = Object.fromEntries(Object.entries(plugins).map(([name, p]) => [name, view.plugin(p)!.decorations]));
  expect(before.hiddenMarks.size).toBeGreaterThan(10);
  // A letter typed at the start of every line (many cursors), while each look at the clock comes
  // a second later: the key's parse stops after its first block.
  const keys = view.state.changes(
    Array.from({ length: 300 }, (_, i) => ({ from: view.state.doc.line(2 * i + 1).from, insert: "x" })),
  );
  let now = Date.now();
  const clock = vi.spyOn(Date, "now").mockImplementation(() => (now += 1000));
  try {
    view.dispatch({ changes: keys, userEvent: "input.type" });
  } finally {
    clock.mockRestore();
  }
  expect(syntaxTree(view.state).length).toBeLessThan(view.viewport.from + 100);
  for (const [name, plugin] of Object.entries(plugins))
    expect(described(view.plugin(plugin)!.decorations, view.state), name).toEqual(
      described(before[name].map(keys), view.state),
    );
  forceParsing(view, view.state.doc.length, 5000);
  const fresh = mount(view.state);
  for (const [name, plugin] of Object.entries(plugins))
    expect(described(view.plugin(plugin)!.decorations, view.state), name).toEqual(
      described(fresh.plugin(plugin)!.decorations, view.state),
    );
});

/**
 * Completion of wiki-link targets after `[[` from the channel's note titles, and of tags after `#`
 * from the channel's tags.
 */
import type { Completion, CompletionContext, CompletionResult, CompletionSource } from "@codemirror/autocomplete";
import { closeCompletion, completionStatus, pickedCompletion, startCompletion } from "@codemirror/autocomplete";
import { Prec, type EditorState, type Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, keymap, type PluginValue, type ViewUpdate } from "@codemirror/view";
import { inCode } from "./wikiLinkSyntax";
import { stemOfPath, TitleIndex, type TitleHit, type TitledNote } from "./titleIndex";

/** The text before the cursor that can begin a wiki-link completion: an open `[[`. */
export const OPEN_LINK = /\[\[[^\]\n]*$/;
/** The text before the cursor where the next key can open a wiki-link list: a lone `[`. */
export const LONE_BRACKET = /(?:^|[^[])\[$/;
/** The text before the cursor that can begin a tag completion: a `#` and the tag's characters. */
export const TAG = /#[\p{L}\p{N}_\-/]*$/u;
const TAG_BODY = /^#[\p{L}\p{N}_\-/]*$/u;
const BEFORE_TAG = /[\p{L}\p{N}_/]/u;

/**
 * Offers the first 50 notes whose title or stem holds what follows `[[`; choosing writes "<stem>]]",
 * or "<title>]]" for a note whose stem holds a character a link's target cannot (`#`, `[`, `]`,
 * `|`) when that title leads to it alone; with neither, the note is offered with `UNLINKABLE`
 * and choosing it writes nothing.
 * A key typed while the list is open searches again in the same update, as a list that filters
 * itself would, instead of asking the source anew a task later; after a lone `[` the answer waits
 * for the next key (`nextKey`). A note offered again as it was keeps its option, so the option
 * chosen in a list asked again (`refreshLinkList`) stays chosen.
 */
export function wikiLinkCompletion(getTitles: () => readonly TitledNote[], index = new TitleIndex()): CompletionSource {
  let offered = new Map<string, Completion>();
  const answer = (context: CompletionContext): CompletionResult | null => {
    const typed = context.matchBefore(OPEN_LINK);
    if (!typed || inCode(context.state, typed.from, context.pos)) return null;
    const from = typed.from + 2;
    const titles = getTitles();
    const hits = index.search(titles, typed.text.slice(2).toLowerCase());
    const before = offered;
    offered = new Map();
    const options = hits.map((hit): Completion => {
      const target = linkableStem(hit.stem) ? hit.stem : titleTarget(hit, titles);
      const detail = target === null ? UNLINKABLE : hit.title !== hit.stem ? hit.title : undefined;
      const key = `${hit.path}\n${target}\n${detail}`;
      const option = before.get(key) ?? {
        label: hit.stem,
        detail,
        apply(view: EditorView, completion: Completion, start: number, end: number) {
          if (target === null) {
            view.dispatch({ annotations: pickedCompletion.of(completion) });
            closeCompletion(view);
            return;
          }
          // Brackets the editor closed on its own are taken into the link's end.
          const to = view.state.sliceDoc(end, end + 2) === "]]" ? end + 2 : end;
          const insert = `${target}]]`;
          view.dispatch({
            changes: { from: start, to, insert },
            selection: { anchor: start + insert.length },
            userEvent: "input.complete",
            annotations: pickedCompletion.of(completion),
          });
        },
      };
      offered.set(key, option);
      return option;
    });
    return { from, options, filter: false, update: (_current, _from, _to, next) => answer(next) };
  };
  return (context) => (context.view && context.matchBefore(LONE_BRACKET) ? nextKey(context, answer) : answer(context));
}

/** The detail of a note whose name no link can spell and whose title cannot stand in for it. */
export const UNLINKABLE = "its name can't be linked (it holds # [ ] or |)";

// A link's target ends at `|` or `#` and holds no bracket, so a name holding one is not a target.
const NOT_IN_TARGET = /[#[\]|\n\r]/;
const linkableStem = (stem: string) => stem.length > 0 && !NOT_IN_TARGET.test(stem);

/**
 * For a note whose file name no link can spell: its title, which a link without a folder resolves
 * to when no note's file is named so and no other note has that title; else null.
 */
function titleTarget(hit: TitleHit, titles: readonly TitledNote[]): string | null {
  const title = hit.title.trim();
  if (!linkableStem(title) || title.includes("/") || /\.md$/i.test(title)) return null;
  const key = title.toLowerCase();
  for (const note of titles) {
    if (note.path === hit.path) continue;
    if (stemOfPath(note.path).toLowerCase() === key || note.title.trim().toLowerCase() === key) return null;
  }
  return title;
}

/** Answers the question held after a lone `[` in a view, at its next update. */
const waiting = new WeakMap<EditorView, () => void>();

/**
 * The answer after a lone `[`, held until the next key: the editor's completion asks a source a
 * task after the key that made its text, so a list asked for at `[[` came a task after the key,
 * which the page had mostly drawn already, and showed a frame later. Asked at the first `[` and
 * held, the question is already running when `[[` is typed. The next change or cursor move
 * answers it with an empty result that the editor narrows through the keys typed meanwhile: to
 * the list in the task of the key that made `[[`, or else to nothing, after which the editor asks
 * again where a list can begin (a `#` typed there is a tag).
 */
function nextKey(
  context: CompletionContext,
  answer: (context: CompletionContext) => CompletionResult | null,
): Promise<CompletionResult | null> {
  const view = context.view!;
  const held: CompletionResult = {
    from: context.pos,
    options: [],
    filter: false,
    update: (_r, _f, _t, next) => answer(next),
  };
  return new Promise((resolve) => {
    const settle = (result: CompletionResult | null) => {
      if (waiting.get(view) === answerNow) waiting.delete(view);
      resolve(result);
    };
    const answerNow = () => settle(held);
    waiting.get(view)?.();
    waiting.set(view, answerNow);
    // An abandoned question (a click elsewhere) is no longer read.
    context.addEventListener("abort", () => settle(null));
  });
}

/** A completion plugin's own parts that `askNow` uses; absent in another version of the plugin. */
interface CompletionPluginParts {
  startUpdate?: () => void;
  debounceUpdate?: number;
}

/**
 * Asks the editor's pending completion sources now, in the task of the key that made them
 * pending, where the editor asks them from a timer: after a key the browser runs its input and
 * its frame before timers, so a second `[` typed at once came before the question held for it
 * was asked, and its list came a task and a frame late.
 */
function askNow(view: EditorView, plugins: readonly ViewPlugin<PluginValue>[]): void {
  for (const plugin of plugins) {
    const parts = view.plugin(plugin) as CompletionPluginParts | null;
    if (typeof parts?.startUpdate !== "function") continue;
    if (typeof parts.debounceUpdate === "number" && parts.debounceUpdate > -1) clearTimeout(parts.debounceUpdate);
    parts.startUpdate();
    return;
  }
}

/**
 * The editor's completion (`completion`, an `autocompletion(...)` extension) with what the
 * wiki-link completion needs beside its source: a lone `[` typed asks the question held for the
 * next key at once, the next key after it answers that question, and Escape while one is held
 * drops it and goes on to the editor's other keys, as it did with no list open (the held question
 * would have taken it).
 */
export function wikiLinkKeys(completion: Extension): Extension {
  const plugins = (Array.isArray(completion) ? completion : [completion]).filter(
    (part): part is ViewPlugin<PluginValue> => part instanceof ViewPlugin,
  );
  return [
    ViewPlugin.define((view) => {
      askers.set(view, () => askNow(view, plugins));
      return {
        update(update: ViewUpdate) {
          if (update.docChanged || update.selectionSet) waiting.get(view)?.();
          followTyping(update);
        },
        destroy: () => waiting.get(view)?.(),
      };
    }),
    Prec.highest(
      keymap.of([
        {
          key: "Escape",
          run: (view) => {
            typing.delete(view);
            const answerNow = waiting.get(view);
            if (answerNow) {
              answerNow();
              closeCompletion(view);
            }
            return false;
          },
        },
      ]),
    ),
    completion,
    // After the editor's own update, where its completion has marked the source pending.
    EditorView.updateListener.of((update) => {
      if (!update.docChanged || waiting.has(update.view) || completionStatus(update.state) !== "pending") return;
      if (!update.transactions.some((tr) => tr.isUserEvent("input.type"))) return;
      const head = update.state.selection.main.head;
      const from = Math.max(update.state.doc.lineAt(head).from, head - 2);
      if (LONE_BRACKET.test(update.state.sliceDoc(from, head))) askNow(update.view, plugins);
    }),
  ];
}

/** Where a `[[` link is being typed in a view: the start of its `[[`, mapped through changes. */
const typing = new WeakMap<EditorView, number>();
/** Asks a view's pending completion sources now (`askNow` with that view's completion). */
const askers = new WeakMap<EditorView, () => void>();

/** The start of the `[[` whose link the cursor ends, when the cursor is one and outside code. */
function openLinkAt(state: EditorState): number | null {
  const { main } = state.selection;
  if (!main.empty) return null;
  const line = state.doc.lineAt(main.head);
  const typed = OPEN_LINK.exec(state.sliceDoc(Math.max(line.from, main.head - 250), main.head));
  if (typed === null) return null;
  const from = main.head - typed[0].length;
  return inCode(state, from, main.head) ? null : from;
}

/**
 * Keeps `typing` for a view: a key typed or deleted into an open `[[` marks its link; an option
 * chosen (also one that writes nothing), a cursor moved otherwise (a click, an arrow key), Escape or
 * the editor losing the keyboard leaves it, as they close the list; a change made elsewhere (a
 * teammate's) only moves it.
 */
function followTyping(update: ViewUpdate): void {
  const { view } = update;
  const byKeys = update.transactions.some((tr) => tr.isUserEvent("input") || tr.isUserEvent("delete"));
  const moved = update.transactions.some((tr) => tr.selection !== undefined);
  const chosen = update.transactions.some((tr) => tr.annotation(pickedCompletion) !== undefined);
  const at = typing.get(view);
  if (chosen || (update.focusChanged && !view.hasFocus) || (moved && !byKeys)) typing.delete(view);
  else if (byKeys) {
    const from = openLinkAt(update.state);
    if (from === null) typing.delete(view);
    else typing.set(view, from);
  } else if (at !== undefined && update.docChanged) typing.set(view, update.changes.mapPos(at));
}

/**
 * Asks again for the `[[` list of the link the person is typing, once the titles it draws on
 * changed (a note made meanwhile, here or on another computer): it showed the old titles, or none,
 * until the next key. Not after they closed it with Escape, moved away or left the editor; the
 * cursor stays where it is, and an option still offered stays chosen.
 */
export function refreshLinkList(view: EditorView): void {
  const at = typing.get(view);
  if (at === undefined || !view.hasFocus || openLinkAt(view.state) !== at) return;
  startCompletion(view);
  askers.get(view)?.();
}

/** Offers every tag in the channel's order after a `#` that does not follow a word. */
export function tagCompletion(getTags: () => readonly { name: string; count: number }[]): CompletionSource {
  return (context) => {
    const typed = context.matchBefore(TAG);
    if (!typed) return null;
    const before = context.state.sliceDoc(typed.from - 1, typed.from);
    if (before !== "" && BEFORE_TAG.test(before)) return null;
    const tags = getTags();
    if (tags.length === 0) return null;
    const options = tags.map((tag, i): Completion => ({
      label: `#${tag.name}`,
      type: "keyword",
      detail: tag.count === 1 ? "1 note" : `${tag.count} notes`,
      boost: Math.max(-99, 99 - i),
    }));
    return { from: typed.from, options, validFor: TAG_BODY };
  };
}

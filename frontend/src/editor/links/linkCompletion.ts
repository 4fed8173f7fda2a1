/**
 * Completion of wiki-link targets after `[[` from the channel's note titles, and of tags after `#`
 * from the channel's tags.
 */
import type { Completion, CompletionContext, CompletionResult, CompletionSource } from "@codemirror/autocomplete";
import { closeCompletion, pickedCompletion } from "@codemirror/autocomplete";
import { Prec, type Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, keymap, type ViewUpdate } from "@codemirror/view";
import { inCode } from "./wikiLinkSyntax";
import { TitleIndex, type TitledNote } from "./titleIndex";

/** The text before the cursor that can begin a wiki-link completion: an open `[[`. */
export const OPEN_LINK = /\[\[[^\]\n]*$/;
/** The text before the cursor where the next key can open a wiki-link list: a lone `[`. */
export const LONE_BRACKET = /(?:^|[^[])\[$/;
/** The text before the cursor that can begin a tag completion: a `#` and the tag's characters. */
export const TAG = /#[\p{L}\p{N}_\-/]*$/u;
const TAG_BODY = /^#[\p{L}\p{N}_\-/]*$/u;
const BEFORE_TAG = /[\p{L}\p{N}_/]/u;

/**
 * Offers the first 50 notes whose title or stem holds what follows `[[`; choosing writes "<stem>]]".
 * A key typed while the list is open searches again in the same update, as a list that filters
 * itself would, instead of asking the source anew a task later; after a lone `[` the answer waits
 * for the next key (`nextKey`).
 */
export function wikiLinkCompletion(getTitles: () => readonly TitledNote[], index = new TitleIndex()): CompletionSource {
  const answer = (context: CompletionContext): CompletionResult | null => {
    const typed = context.matchBefore(OPEN_LINK);
    if (!typed || inCode(context.state, typed.from, context.pos)) return null;
    const from = typed.from + 2;
    const hits = index.search(getTitles(), typed.text.slice(2).toLowerCase());
    const options = hits.map((hit): Completion => ({
      label: hit.stem,
      detail: hit.title !== hit.stem ? hit.title : undefined,
      apply(view, completion, start, end) {
        // Brackets the editor closed on its own are taken into the link's end.
        const to = view.state.sliceDoc(end, end + 2) === "]]" ? end + 2 : end;
        const insert = `${hit.stem}]]`;
        view.dispatch({
          changes: { from: start, to, insert },
          selection: { anchor: start + insert.length },
          userEvent: "input.complete",
          annotations: pickedCompletion.of(completion),
        });
      },
    }));
    return { from, options, filter: false, update: (_current, _from, _to, next) => answer(next) };
  };
  return (context) => (context.view && context.matchBefore(LONE_BRACKET) ? nextKey(context, answer) : answer(context));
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

/**
 * What the wiki-link completion needs of the editor beside its source: the next key after a lone
 * `[` answers the question held for it, and Escape while one is held drops it and goes on to the
 * editor's other keys, as it did with no list open (the held question would have taken it).
 */
export const wikiLinkKeys: Extension = [
  ViewPlugin.define((view) => ({
    update(update: ViewUpdate) {
      if (update.docChanged || update.selectionSet) waiting.get(view)?.();
    },
    destroy: () => waiting.get(view)?.(),
  })),
  Prec.highest(
    keymap.of([
      {
        key: "Escape",
        run: (view) => {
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
];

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

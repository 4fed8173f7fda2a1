/**
 * Completion of wiki-link targets after `[[` from the channel's note titles, and of tags after `#`
 * from the channel's tags.
 */
import type { Completion, CompletionContext, CompletionResult, CompletionSource } from "@codemirror/autocomplete";
import { pickedCompletion } from "@codemirror/autocomplete";
import { inCode } from "./wikiLinkSyntax";
import { TitleIndex, type TitledNote } from "./titleIndex";

/** The text before the cursor that can begin a wiki-link completion: an open `[[`. */
export const OPEN_LINK = /\[\[[^\]\n]*$/;
/** The text before the cursor that can begin a tag completion: a `#` and the tag's characters. */
export const TAG = /#[\p{L}\p{N}_\-/]*$/u;
const TAG_BODY = /^#[\p{L}\p{N}_\-/]*$/u;
const BEFORE_TAG = /[\p{L}\p{N}_/]/u;

/**
 * Offers the first 50 notes whose title or stem holds what follows `[[`; choosing writes "<stem>]]".
 * A key typed while the list is open searches again in the same update, as a list that filters
 * itself would, instead of asking the source anew a task later.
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
  return answer;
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

/**
 * Narrows typed changes to what really changed: for each change of a typing transaction the text
 * it replaces and the text it inserts lose their common prefix and then their common suffix, so
 * that replacing a selected word with itself plus a letter reaches the Yjs text as one letter.
 * Compositions pass untouched, and no cut falls inside a UTF-16 surrogate pair.
 */
import { EditorState, Transaction } from "@codemirror/state";

const isHigh = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLow = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/** The common prefix and suffix lengths of `removed` and `inserted`, never splitting a pair. */
export function commonEnds(removed: string, inserted: string): { prefix: number; suffix: number } {
  const most = Math.min(removed.length, inserted.length);
  let prefix = 0;
  while (prefix < most && removed.charCodeAt(prefix) == inserted.charCodeAt(prefix)) prefix++;
  if (prefix > 0 && isHigh(removed.charCodeAt(prefix - 1))) prefix--;
  let suffix = 0;
  const rest = most - prefix;
  while (
    suffix < rest &&
    removed.charCodeAt(removed.length - 1 - suffix) == inserted.charCodeAt(inserted.length - 1 - suffix)
  ) {
    suffix++;
  }
  if (suffix > 0 && isLow(removed.charCodeAt(removed.length - suffix))) suffix--;
  return { prefix, suffix };
}

/** The transaction filter that narrows typed changes. */
export const typingFilter = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || !tr.isUserEvent("input.type") || tr.isUserEvent("input.type.compose")) return tr;
  const changes: { from: number; to: number; insert: string }[] = [];
  let narrowed = false;
  tr.changes.iterChanges((fromA, toA, _fromB, _toB, text) => {
    const removed = tr.startState.doc.sliceString(fromA, toA);
    const inserted = text.toString();
    const { prefix, suffix } = commonEnds(removed, inserted);
    if (prefix || suffix) narrowed = true;
    changes.push({ from: fromA + prefix, to: toA - suffix, insert: inserted.slice(prefix, inserted.length - suffix) });
  });
  if (!narrowed) return tr;
  return {
    changes,
    selection: tr.selection,
    effects: tr.effects,
    scrollIntoView: tr.scrollIntoView,
    userEvent: tr.annotation(Transaction.userEvent),
    annotations: tr.annotation(Transaction.addToHistory) === false ? [Transaction.addToHistory.of(false)] : [],
  };
});

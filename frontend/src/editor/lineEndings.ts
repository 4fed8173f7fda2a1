/**
 * A note's line endings, kept as the text has them. The editor splits lines on "\n" alone, so every
 * character of the Yjs text is one position of the editor and the binding's edits land where they
 * were made (a "\r\n" is two positions, a lone "\r" one). Around each "\r\n":
 * - its "\r" is not drawn;
 * - no cursor or selection end rests between its "\r" and its "\n" (End, clicks at a line's end);
 * - it is stepped over and deleted as one (arrows, Backspace at a line's start, Delete at its end);
 * - line breaks the editor inserts (Enter, paste, commands) take the text's ending: "\r\n" while
 *   the text has one, else "\n". Changes from the Yjs text are left as they come.
 */
import {
  EditorSelection,
  EditorState,
  Prec,
  RangeSet,
  RangeValue,
  StateField,
  type ChangeSpec,
  type Extension,
  type Range,
  type Text,
  type Transaction,
} from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, keymap, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { ySyncAnnotation } from "y-codemirror.next";

class Pair extends RangeValue {}
const pair = new Pair();

/** The "\r\n" pairs starting in [from, to) of the text, in order. */
function pairsIn(doc: Text, from: number, to: number): Range<Pair>[] {
  const found: Range<Pair>[] = [];
  const text = doc.sliceString(from, Math.min(to + 1, doc.length));
  for (let at = text.indexOf("\r\n"); at >= 0 && from + at < to; at = text.indexOf("\r\n", at + 2))
    found.push(pair.range(from + at, from + at + 2));
  return found;
}

/**
 * Every "\r\n" pair of the whole text: each line but the last that ends in "\r" (lines split on
 * "\n" alone). One pass over the text's own line strings, a leaf of its tree (a few dozen lines)
 * at a time, none copied: gathering all the lines of a 1 MB note into one array first took about
 * twice as long, and a copy of its text, or a cursor stepping line by line, longer still.
 */
function allPairs(doc: Text): Range<Pair>[] {
  const found: Range<Pair>[] = [];
  const last = doc.lines;
  let line = 0;
  let end = -1;
  const visit = (node: Text) => {
    if (node.children !== null) {
      for (const child of node.children) visit(child);
      return;
    }
    for (const text of node.toJSON()) {
      end += text.length + 1;
      if (++line < last && text.charCodeAt(text.length - 1) === 13) found.push(pair.range(end - 1, end + 1));
    }
  };
  visit(doc);
  return found;
}

/**
 * The text's "\r\n" pairs as its editor finds them when it opens.
 * @internal
 */
export const openingPairs = (doc: Text): [number, number][] => allPairs(doc).map((r) => [r.from, r.to]);

/** Every "\r\n" of the text, kept up to date by rescanning only the stretches a change touched. */
const crlfPairs = StateField.define<RangeSet<Pair>>({
  create: (state) => RangeSet.of(allPairs(state.doc)),
  update(pairs, tr) {
    if (!tr.docChanged) return pairs;
    let next = pairs.map(tr.changes);
    tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
      // A pair may begin one character before the change or end one after it.
      const from = Math.max(0, fromB - 1);
      const to = Math.min(tr.newDoc.length, toB + 1);
      next = next.update({
        filterFrom: from,
        filterTo: to,
        filter: (start) => start < from || start >= to,
        add: pairsIn(tr.newDoc, from, to),
      });
    });
    return next;
  },
});

/** The line ending the text uses: "\r\n" while it has one, else "\n". */
const lineEndingOfState = (state: EditorState): string => (state.field(crlfPairs).size > 0 ? "\r\n" : "\n");

/** Whether `pos` of the text lies between a "\r" and its "\n". */
const splitsPair = (doc: Text, pos: number) => pos > 0 && doc.sliceString(pos - 1, pos + 1) === "\r\n";

/** The selection with no end between a "\r" and its "\n" (such an end moves before the "\r"), or null. */
function clampSelection(doc: Text, selection: EditorSelection): EditorSelection | null {
  const inside = (pos: number) => splitsPair(doc, pos);
  if (!selection.ranges.some((range) => inside(range.anchor) || inside(range.head))) return null;
  return EditorSelection.create(
    selection.ranges.map((range) => {
      const anchor = inside(range.anchor) ? range.anchor - 1 : range.anchor;
      const head = inside(range.head) ? range.head - 1 : range.head;
      return EditorSelection.range(anchor, head, range.goalColumn);
    }),
    selection.mainIndex,
  );
}

/**
 * Right arrow (and Ctrl+Right) before a "\r\n" goes on past it to the next line, which the default
 * step to the position inside the pair would not: that position is moved back before the "\r".
 */
function stepOver(extend: boolean) {
  return (view: EditorView): boolean => {
    const { state } = view;
    const before = (pos: number) => state.doc.sliceString(pos, pos + 2) === "\r\n";
    const ranges = state.selection.ranges;
    if (!ranges.some((range) => (extend || range.empty) && before(range.head))) return false;
    const moved = EditorSelection.create(
      ranges.map((range) => {
        if (!before(range.head) || !(extend || range.empty)) return range;
        return extend ? EditorSelection.range(range.anchor, range.head + 2) : EditorSelection.cursor(range.head + 2);
      }),
      state.selection.mainIndex,
    );
    view.dispatch({ selection: moved, scrollIntoView: true, userEvent: "select" });
    return true;
  };
}

const stepOverKeys = Prec.high(
  keymap.of([
    { key: "ArrowRight", run: stepOver(false), shift: stepOver(true) },
    { key: "Mod-ArrowRight", run: stepOver(false), shift: stepOver(true) },
  ]),
);

/**
 * The changes that give the line breaks a transaction inserted the text's ending, and that keep
 * every "\r\n" whole when a change began or ended inside one (code that writes at a line's end
 * reaches past its "\r"): the "\r" then goes after the written text, before its "\n".
 */
function endingFixes(tr: Transaction): ChangeSpec[] {
  const eol = lineEndingOfState(tr.startState);
  const before = tr.startState.doc;
  const after = tr.newDoc;
  // A paste at several cursors gives each a line of the clipboard's text, split on "\n" alone: a
  // line's "\r" is the first half of the clipboard's "\r\n", not a break of its own.
  const linePerCursor = tr.isUserEvent("input.paste") && tr.startState.selection.ranges.length > 1;
  const fixes: ChangeSpec[] = [];
  tr.changes.iterChanges((fromA, toA, fromB, toB, inserted) => {
    const startsInside = splitsPair(before, fromA);
    const endsInside = splitsPair(before, toA);
    let text = inserted.toString();
    if (startsInside) fixes.push({ from: fromB - 1, to: fromB });
    if (linePerCursor && text.endsWith("\r")) {
      text = text.slice(0, -1);
      fixes.push({ from: toB - 1, to: toB });
    }
    for (const match of text.matchAll(/\r\n|\r|\n/g)) {
      if (match[0] === eol) continue;
      const at = match.index;
      // A break that completes a "\r" or "\n" just beside the insert makes a pair with it (an insert
      // inside a pair, as moving a line writes, may end with the "\r" for the pair's "\n").
      if (!startsInside && match[0] === "\n" && at === 0 && after.sliceString(fromB - 1, fromB) === "\r") continue;
      if (match[0] === "\r" && at === inserted.length - 1 && after.sliceString(toB, toB + 1) === "\n") continue;
      fixes.push({ from: fromB + at, to: fromB + at + match[0].length, insert: eol });
    }
    if (!endsInside || text.endsWith("\r")) return;
    // Delete at a line's end takes its "\n" with the "\r"; any other change keeps the line's end.
    const joins = fromA === toA - 1 && text === "" && tr.isUserEvent("delete.forward");
    fixes.push(joins ? { from: toB, to: toB + 1 } : { from: toB, insert: "\r" });
  });
  return fixes;
}

const endingFilter = EditorState.transactionFilter.of((tr) => {
  // The Yjs text's own changes pass as they come: they are already the text.
  const fixes = tr.docChanged && tr.annotation(ySyncAnnotation) === undefined ? endingFixes(tr) : [];
  if (fixes.length > 0) return [tr, { changes: fixes, sequential: true }];
  if (!tr.selection && !tr.docChanged) return tr;
  const clamped = clampSelection(tr.newDoc, tr.newSelection);
  return clamped ? [tr, { selection: clamped, sequential: true }] : tr;
});

const hiddenReturn = Decoration.replace({});

/** Hides the "\r" of each "\r\n" in the visible lines. */
const hideReturns = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = this.build(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged) this.decorations = this.build(update.view);
    }
    build(view: EditorView): DecorationSet {
      const pairs = view.state.field(crlfPairs);
      const hidden: Range<Decoration>[] = [];
      for (const { from, to } of view.visibleRanges)
        pairs.between(from, to, (start) => {
          if (start >= from && start < to) hidden.push(hiddenReturn.range(start, start + 1));
        });
      return Decoration.set(hidden, true);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

/** The editor's handling of the text's line endings (see the module's note). */
export const lineEndings: Extension = [
  EditorState.lineSeparator.of("\n"),
  crlfPairs,
  endingFilter,
  hideReturns,
  stepOverKeys,
];

/** Line endings kept for a text known to hold no "\r": it has no pairs to look for as the editor opens. */
const lineEndingsWithoutReturns: Extension = [lineEndings, crlfPairs.init(() => RangeSet.empty)];

/**
 * `lineEndings` for an editor opening on `text`: one with no "\r" (most notes) is not scanned
 * line by line for pairs, which took a millisecond or more of a long note's opening.
 */
export const lineEndingsFor = (text: string): Extension =>
  text.includes("\r") ? lineEndings : lineEndingsWithoutReturns;

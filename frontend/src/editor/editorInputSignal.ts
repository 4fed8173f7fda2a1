/**
 * Tells the note bridge when the editor changes the note and whether the change was typing. A
 * change is typing when it came from the keyboard (or an input method) one grapheme at a time;
 * a paste, a remote change or a command is not. The bridge gets `editorInput` before the Yjs
 * text is written and `endEditorInput` after.
 */
import { EditorState, Prec, StateField, Transaction, type Extension } from "@codemirror/state";
import { ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { ySyncAnnotation, ySyncFacet } from "y-codemirror.next";

/** What the editor needs of the note bridge. */
export interface EditorInputTarget {
  editorInput(origin: unknown, typed: boolean): void;
  endEditorInput(): void;
}

type Range = { from: number; to: number } | null;

const COMPOSE = ["input.type.compose", "input.type.compose.start"];
const TYPING = ["input", "input.type", ...COMPOSE, "input.complete"];

const userEvent = (tr: Transaction) => tr.annotation(Transaction.userEvent) ?? "";

const segmenter: Intl.Segmenter | null =
  typeof Intl != "undefined" && "Segmenter" in Intl ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;

function clusters(text: string): number {
  if (segmenter) {
    let n = 0;
    for (const _ of segmenter.segment(text)) if (++n > 1) break;
    return n;
  }
  return Array.from(text).length;
}

function sharesThree(inserted: string, deleted: string): boolean {
  const points = Array.from(inserted);
  for (let i = 0; i + 3 <= points.length; i++) if (deleted.includes(points.slice(i, i + 3).join(""))) return true;
  return false;
}

/** The keystroke test of one transaction against the composition range of its start state. */
function passesKeystrokeTest(tr: Transaction, composition: Range): boolean {
  const composing = COMPOSE.includes(userEvent(tr));
  let pass = true;
  tr.changes.iterChanges((fromA, toA, _fromB, _toB, text) => {
    if (!pass) return;
    if (composing && composition && fromA >= composition.from && toA <= composition.to) return;
    if (fromA == toA) return;
    const inserted = text.toString();
    if (clusters(inserted) <= 1 && !sharesThree(inserted, tr.startState.doc.sliceString(fromA, toA))) return;
    pass = false;
  });
  return pass;
}

/** The range the current input-method composition has written, or null. */
const compositionRange = StateField.define<Range>({
  create: () => null,
  update(range, tr) {
    if (!tr.docChanged) return range;
    const mapped = range && { from: tr.changes.mapPos(range.from, -1), to: tr.changes.mapPos(range.to, 1) };
    if (tr.annotation(ySyncAnnotation) !== undefined) return mapped;
    if (!COMPOSE.includes(userEvent(tr)) || !passesKeystrokeTest(tr, range)) return null;
    const spans: { from: number; to: number }[] = [];
    tr.changes.iterChanges((_fa, _ta, fromB, toB) => spans.push({ from: fromB, to: toB }));
    if (spans.length != 1) return null;
    const span = spans[0];
    if (mapped && mapped.from <= span.to && span.from <= mapped.to) {
      return { from: Math.min(mapped.from, span.from), to: Math.max(mapped.to, span.to) };
    }
    return span;
  },
});

/** Whether an update's document changes were all typing. */
function isTyping(update: ViewUpdate): boolean {
  let changed = false;
  let state: EditorState = update.startState;
  for (const tr of update.transactions) {
    if (tr.docChanged) {
      changed = true;
      if (!TYPING.includes(userEvent(tr)) || tr.annotation(ySyncAnnotation) !== undefined) return false;
      if (!passesKeystrokeTest(tr, state.field(compositionRange, false) ?? null)) return false;
    }
    state = tr.state;
  }
  return changed;
}

/**
 * The pair of listeners that report the editor's changes to the note bridge. They are view
 * plugins, so that the first runs before the Yjs binding writes the change (highest precedence)
 * and the second after it (lowest), and the second also runs when the view is destroyed.
 */
export function editorInputSignal(bridge: EditorInputTarget): Extension {
  const before = ViewPlugin.define(() => ({
    update(update: ViewUpdate) {
      if (update.docChanged) bridge.editorInput(update.state.facet(ySyncFacet), isTyping(update));
    },
  }));
  const after = ViewPlugin.define(() => ({
    update(update: ViewUpdate) {
      if (update.docChanged) bridge.endEditorInput();
    },
    destroy: () => bridge.endEditorInput(),
  }));
  return [compositionRange, Prec.highest(before), Prec.lowest(after)];
}

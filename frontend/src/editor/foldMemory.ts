/**
 * The note's fold memory: which lines were folded, kept as the note's UI state so that a note
 * opens with the folds it was closed with. Stored as `{v: 1, folds: [{line, text}]}`, the text
 * being the line's trimmed text cut to 80 characters so that a fold follows its line when lines
 * above it were added or removed (up to 8 lines away).
 */
import type { EditorState, StateEffect } from "@codemirror/state";
import { ViewPlugin, type EditorView, type ViewUpdate } from "@codemirror/view";
import { foldEffect, foldedRanges, forceParsing, unfoldEffect } from "@codemirror/language";
import { foldableRange } from "./foldChevrons";

const SAVE_AFTER_MS = 500;
const SEARCH_DISTANCE = 8;

const lineKey = (text: string) => text.trim().slice(0, 80);

/** The fold memory text of a state's folds. */
export function foldMemoryText(state: EditorState): string {
  const folds: { line: number; text: string }[] = [];
  let last = 0;
  foldedRanges(state).between(0, state.doc.length, (from) => {
    const line = state.doc.lineAt(from);
    if (line.number != last) folds.push({ line: line.number, text: lineKey(line.text) });
    last = line.number;
  });
  return JSON.stringify({ v: 1, folds });
}

/**
 * Calls `save` with the fold memory text 500 ms after the last fold or unfold. A save still
 * waiting when the view goes away is made at once, so closing a note right after folding keeps
 * the fold.
 */
export function foldMemoryListener(save: (text: string) => void) {
  return ViewPlugin.fromClass(
    class {
      timer: ReturnType<typeof setTimeout> | null = null;
      constructor(readonly view: EditorView) {
        pendingSaves.set(view, () => this.flushPending());
      }
      update(update: ViewUpdate) {
        const changed = update.transactions.some((tr) =>
          tr.effects.some((e) => e.is(foldEffect) || e.is(unfoldEffect)),
        );
        if (!changed) return;
        if (this.timer) clearTimeout(this.timer);
        this.timer = setTimeout(() => this.flush(), SAVE_AFTER_MS);
      }
      flush() {
        this.timer = null;
        save(foldMemoryText(this.view.state));
      }
      flushPending() {
        if (this.timer) {
          clearTimeout(this.timer);
          this.flush();
        }
      }
      destroy() {
        pendingSaves.delete(this.view);
        this.flushPending();
      }
    },
  );
}

const pendingSaves = new WeakMap<EditorView, () => void>();

/**
 * Makes a fold memory save still waiting in `view` now: a closed note's editor may be destroyed
 * a moment later, and the note opened again meanwhile must read its folds as they were.
 */
export function flushFoldMemory(view: EditorView): void {
  pendingSaves.get(view)?.();
}

function storedFolds(text: string): { line: number; text: string }[] {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!value || typeof value != "object") return [];
  const { v, folds } = value as { v?: unknown; folds?: unknown };
  if (v !== 1 || !Array.isArray(folds)) return [];
  return folds.filter(
    (f): f is { line: number; text: string } => !!f && typeof f.line == "number" && typeof f.text == "string",
  );
}

/** The fold effects that re-create the folds of a fold memory text in `state`. */
export function restoreFolds(state: EditorState, text: string): StateEffect<unknown>[] {
  const { doc } = state;
  const effects: StateEffect<unknown>[] = [];
  for (const fold of storedFolds(text)) {
    const matches = (n: number) => n >= 1 && n <= doc.lines && lineKey(doc.line(n).text) == fold.text;
    let found: number | null = matches(fold.line) ? fold.line : null;
    for (let d = 1; found == null && d <= SEARCH_DISTANCE; d++) {
      if (matches(fold.line - d)) found = fold.line - d;
      else if (matches(fold.line + d)) found = fold.line + d;
    }
    if (found == null) continue;
    const range = foldableRange(state, doc.line(found));
    if (range) effects.push(foldEffect.of(range));
  }
  return effects;
}

/**
 * Parses the whole note (within `timeout` ms) and then restores its stored folds in the view; a
 * memory without folds (every fold since opened again) parses nothing.
 */
export function restoreFoldsInView(view: EditorView, text: string, timeout = 500): void {
  if (storedFolds(text).length === 0) return;
  forceParsing(view, view.state.doc.length, timeout);
  const effects = restoreFolds(view.state, text);
  if (effects.length) view.dispatch({ effects });
}

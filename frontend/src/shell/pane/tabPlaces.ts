/**
 * Where the person left each note whose tab stays open as another note takes the pane (Ctrl+Tab,
 * a click on another tab or row): its selection and its scroll, which the note's next editor puts
 * back when the person comes back to the tab. A tab closed forgets it. Page-wide, one thread.
 */
import type { StateEffect } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import type * as Y from "yjs";
import { keepCaret, type KeptCaret } from "./keptCaret";

export interface TabPlace {
  /** The cursor, tied to the note's text so that edits made while the tab was left move it along. */
  caret: KeptCaret;
  /** The scroll of the editor left, as an effect the next editor dispatches (see `scrollSnapshot`). */
  scroll: StateEffect<unknown>;
}

const places = new Map<string, TabPlace>();

/**
 * Keeps the place of `view`, the editor of the note `docId` leaving the pane (showing `text`), for
 * its next editor.
 */
export function leaveTab(docId: string, view: EditorView, text: Y.Text | null): void {
  const { anchor, head } = view.state.selection.main;
  places.set(docId, { caret: keepCaret(text, anchor, head), scroll: view.scrollSnapshot() });
}

/** Forgets the place kept for the note `docId` (its tab closed). */
export function forgetTab(docId: string): void {
  places.delete(docId);
}

/** The place kept for the note `docId`, once. */
export function takeTabPlace(docId: string): TabPlace | null {
  const place = places.get(docId) ?? null;
  places.delete(docId);
  return place;
}

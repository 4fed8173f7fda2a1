/**
 * Where the person left each note whose tab stays open as another note takes the pane (Ctrl+Tab,
 * a click on another tab or row): its selection and its scroll, which the note's next editor puts
 * back when the person comes back to the tab, and where keys typed for the note with no editor to
 * take them go (see `keptCaretAt`). A tab closed forgets it (`forgetClosedTabs`); a tab moved with
 * a rename of its note or its folder takes it along. Page-wide, one thread.
 */
import type { StateEffect } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import type * as Y from "yjs";
import { charDiff, diffEngine } from "../../bridge/textDiff";
import type { AppStoreApi } from "../../store/appStore";
import { movedPath, onPathsMoved } from "../../store/pathsMoved";
import { keepCaret, type KeptCaret } from "./keptCaret";

export interface TabPlace {
  /** The cursor, tied to the note's text so that edits made while the tab was left move it along. */
  caret: KeptCaret;
  /** The scroll of the editor left, as an effect the next editor dispatches (see `scrollSnapshot`). */
  scroll: StateEffect<unknown>;
  /** The note's path and text as the person left it, which the cursor's offsets count in. */
  path: string;
  text: string;
}

const places = new Map<string, TabPlace>();

/** The notes whose tabs moved with a rename since they were left. */
const moved = new Set<string>();

// The keys typed for a tab's note, and its next editor, look for its place at the tab's path now.
onPathsMoved((from, to) => {
  for (const [docId, place] of places) {
    const path = movedPath(place.path, from, to);
    if (path !== place.path) moved.add(docId);
    place.path = path;
  }
});

/**
 * Keeps the place of `view`, the editor of the note `docId` at `path` leaving the pane (showing
 * `text`), for its next editor.
 */
export function leaveTab(docId: string, path: string, view: EditorView, text: Y.Text | null): void {
  const { anchor, head } = view.state.selection.main;
  const left = view.state.doc.toString();
  places.set(docId, { caret: keepCaret(text, anchor, head), scroll: view.scrollSnapshot(), path, text: left });
  moved.delete(docId);
}

/** The place kept for the note left at `path`, if any. */
const placeAt = (path: string) => [...places.values()].find((place) => place.path === path);

/** `content` with "\n" for its line breaks, as an editor holds it. */
const lf = (content: string) => content.replace(/\r\n/g, "\n");

/**
 * Where the cursor kept for the note left at `path` falls in `content`, the note's text now (its
 * file's, with its own line breaks): moved along with what changed since it was left. Null when
 * no place is kept for it.
 */
export function keptCaretAt(path: string, content: string): number | null {
  const place = placeAt(path);
  if (place === undefined) return null;
  const lines = lf(content);
  const head = Math.min(place.caret.head, place.text.length);
  const at = lines === place.text ? head : diffEngine().diff_xIndex(charDiff(place.text, lines), head);
  // Counted again in the text's own line breaks.
  let raw = 0;
  for (let n = 0; n < at; n++) raw += content.startsWith("\r\n", raw) ? 2 : 1;
  return raw;
}

/**
 * Keeps the cursor of the note left at `path` at `at` in `content`, its text now, with keys typed
 * before it away from its editor: back on its tab, the person goes on after what they typed. Tied
 * to the character after it (see `KeptCaret`), the cursor follows that character into the next
 * editor, after the keys when that editor takes them in before it places the cursor.
 */
export function moveKeptCaret(path: string, content: string, at: number): void {
  const place = placeAt(path);
  if (place === undefined) return;
  const head = lf(content.slice(0, at)).length;
  const tied = place.caret.tied && { anchor: place.caret.tied.head, head: place.caret.tied.head };
  place.text = lf(content);
  place.caret = { anchor: head, head, tied };
}

/** Forgets the place kept for the note `docId` (its tab closed). */
export function forgetTab(docId: string): void {
  places.delete(docId);
  moved.delete(docId);
}

/**
 * Forgets the places of the tabs closed in the channel on screen while their notes were not open
 * (from the strip, or dropped as their notes went): kept, a closed tab's place came back when its
 * note opened anew, and two notes could keep places at one path (a note made where a deleted
 * one's tab was), keys typed for one going to the other's cursor. Looked at in a microtask, once
 * the rename that moved the tabs (told in the same step) has moved the places too. Answers the stop.
 */
export function forgetClosedTabs(store: AppStoreApi): () => void {
  return store.subscribe((now, before) => {
    if (now.openTabs === before.openTabs || now.vault !== before.vault) return;
    const gone = before.openTabs.filter((path) => !now.openTabs.includes(path));
    if (gone.length === 0) return;
    queueMicrotask(() => {
      const open = store.getState().openTabs;
      for (const [docId, place] of places)
        if (gone.includes(place.path) && !open.includes(place.path)) forgetTab(docId);
    });
  });
}

/**
 * The place kept for the note `docId` opening at `path`, once; else that of the note whose tab
 * moved to `path`: a file another program renamed is indexed with an id of its own, under which no
 * place was kept (the cursor then stands at its offsets, the new text holding none it was tied to).
 */
export function takeTabPlace(docId: string, path: string): TabPlace | null {
  const key = places.has(docId) ? docId : [...moved].find((id) => places.get(id)?.path === path);
  if (key === undefined) return null;
  const place = places.get(key) ?? null;
  forgetTab(key);
  return place;
}

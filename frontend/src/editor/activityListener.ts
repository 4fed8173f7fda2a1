/**
 * Tells the other people in a note where this editor is working: on every selection, document
 * or focus change the local awareness field `activity` becomes the main cursor's 1-based line
 * and the time in milliseconds.
 */
import { EditorView } from "@codemirror/view";
import type { Extension } from "@codemirror/state";

/** The part of a Yjs awareness the listener writes to. */
export interface ActivityAwareness {
  setLocalStateField(field: string, value: unknown): void;
}

/** The activity listener; `now` gives the time (the clock when absent). */
export function activityListener(awareness: ActivityAwareness, now: () => number = Date.now): Extension {
  return EditorView.updateListener.of((update) => {
    if (!update.selectionSet && !update.docChanged && !update.focusChanged) return;
    const line = update.state.doc.lineAt(update.state.selection.main.head).number;
    awareness.setLocalStateField("activity", { line, at: now() });
  });
}

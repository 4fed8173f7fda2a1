/**
 * The note pane's insertion hook, which the file tree uses to drop text into the open note and to
 * give it the keyboard: the pane registers one while a note is open.
 */
import type { EditorView } from "@codemirror/view";

export interface InsertionHook {
  editable(): boolean;
  insert(text: string): void;
  /** Puts the keyboard in the note's editor. */
  focus(): void;
}

let current: InsertionHook | null = null;

/** Registers `hook`; answers the remover (which only removes this hook). */
export function registerInsertionHook(hook: InsertionHook): () => void {
  current = hook;
  return () => {
    if (current === hook) current = null;
  };
}

/** The hook of the open note, or null. */
export const insertionHook = () => current;

/** The hook over an editor view: inserts the text on lines of its own at the main selection's end. */
export function viewInsertionHook(view: EditorView): InsertionHook {
  return {
    editable: () => !view.state.readOnly,
    insert(text) {
      if (view.state.readOnly) return;
      const at = view.state.selection.main.to;
      const lead = at === 0 || view.state.sliceDoc(at - 1, at) === "\n" ? "" : "\n";
      const insert = `${lead}${text}\n`;
      view.dispatch({
        changes: { from: at, insert },
        selection: { anchor: at + insert.length },
        userEvent: "input.drop",
      });
      view.focus();
    },
    focus: () => view.focus(),
  };
}

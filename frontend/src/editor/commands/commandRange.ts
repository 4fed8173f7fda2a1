/**
 * The range an editing command works on, per selection range: an empty range becomes the word at
 * the cursor (or stays empty when there is none); a non-empty one loses its leading and trailing
 * white space, unless it is all white space.
 */
import { EditorSelection, type EditorState, type SelectionRange } from "@codemirror/state";

/** The range a command acts on for `range`. */
export function commandRange(state: EditorState, range: SelectionRange): SelectionRange {
  if (range.empty) {
    const word = state.wordAt(range.head);
    return word ? EditorSelection.range(word.from, word.to) : range;
  }
  const text = state.sliceDoc(range.from, range.to);
  if (text.trim() === "") return range;
  const lead = text.length - text.trimStart().length;
  const trail = text.length - text.trimEnd().length;
  return EditorSelection.range(range.from + lead, range.to - trail);
}

/** The numbers of the lines some selection range touches, each once, in order. */
export function touchedLines(state: EditorState): number[] {
  const seen = new Set<number>();
  for (const r of state.selection.ranges) {
    const last = state.doc.lineAt(r.to).number;
    for (let n = state.doc.lineAt(r.from).number; n <= last; n++) seen.add(n);
  }
  return [...seen].sort((a, b) => a - b);
}

/**
 * A cursor kept from a note's editor for its next one, tied to the text around it: edits that land
 * between the two editors (another program's line, a teammate's) move it with the text it was in,
 * rather than leaving it at an offset that now points elsewhere. Offsets alone stand where the next
 * editor's text does not hold the characters it was tied to.
 */
import * as Y from "yjs";

export interface KeptCaret {
  anchor: number;
  head: number;
  /** Where the cursor's ends sit in the note's text, or null when none was at hand. */
  tied: { anchor: Y.RelativePosition; head: Y.RelativePosition } | null;
}

/** Keeps the cursor `anchor`..`head` of an editor showing `text`. */
export function keepCaret(text: Y.Text | null, anchor: number, head: number): KeptCaret {
  const tie = (at: number) => Y.createRelativePositionFromTypeIndex(text!, Math.min(at, text!.length));
  return { anchor, head, tied: text === null ? null : { anchor: tie(anchor), head: tie(head) } };
}

/** Where the kept cursor falls in `text` (the next editor's), within its `length`. */
export function caretIn(kept: KeptCaret, text: Y.Text, length: number): { anchor: number; head: number } {
  const doc = text.doc;
  const find = (at: Y.RelativePosition | undefined, offset: number) => {
    const found = at && doc ? Y.createAbsolutePositionFromRelativePosition(at, doc) : null;
    return Math.min(found !== null && found.type === text ? found.index : offset, length);
  };
  return { anchor: find(kept.tied?.anchor, kept.anchor), head: find(kept.tied?.head, kept.head) };
}

/**
 * The visible items of a Yjs text in order, with where each starts in the text: which client made
 * it, its first clock, its length, and whether it holds characters. The merges and the typed-text
 * reader use it to tell apart text by who made it and when.
 */
import * as Y from "yjs";

export interface TextRun {
  client: number;
  clock: number;
  length: number;
  /** Position of its first character in the text. */
  pos: number;
  /** True for characters; false for embeds. */
  isText: boolean;
}

/** The visible runs of the text, in order. Format marks are left out (they take no position). */
export function visibleRuns(text: Y.Text): TextRun[] {
  const runs: TextRun[] = [];
  let pos = 0;
  for (let item = (text as unknown as { _start: Y.Item | null })._start; item !== null; item = item.right) {
    if (item.deleted || !item.countable) continue;
    const isText = item.content instanceof Y.ContentString;
    runs.push({ client: item.id.client, clock: item.id.clock, length: item.length, pos, isText });
    pos += item.length;
  }
  return runs;
}

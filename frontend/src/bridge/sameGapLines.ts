/**
 * Lines the note and the file each added at the same place of their common base: the character
 * merge keeps both sides' lines there, so a line both added comes out twice. These helpers find the
 * note's runs of added lines that the file's run at the same place holds whole (the same lines, or
 * the note's lines in order among lines of the file's own), so the merge keeps one copy; runs that
 * differ otherwise are both kept. The file's copy is the one kept: its characters are the ones the
 * replica holds, which the file's later edits change.
 */
import * as Y from "yjs";
import { lineDiff, onlyAdds, walkChangeRuns } from "./textDiff";

/** Whole lines the note added (at an offset of its text) where the file added a run holding them. */
export interface SharedLines {
  at: number;
  text: string;
  fileRun: string;
}

/** The runs of whole lines `text` only adds to `base`: where they go in `base` → [offset in `text`, run]. */
function pureInserts(base: string, text: string): Map<number, [number, string]> {
  const out = new Map<number, [number, string]>();
  let basePos = 0;
  let textPos = 0;
  walkChangeRuns(
    lineDiff(base, text),
    (equal) => {
      basePos += equal.length;
      textPos += equal.length;
    },
    (del, ins) => {
      if (!del) out.set(basePos, [textPos, ins]);
      basePos += del.length;
      textPos += ins.length;
    },
  );
  return out;
}

/** The note's runs of whole lines that the file added at the same place of `base` too, ascending. */
export function sameGapLines(base: string, noteText: string, fileText: string): SharedLines[] {
  const noteAdded = pureInserts(base, noteText);
  if (noteAdded.size === 0) return [];
  const out: SharedLines[] = [];
  for (const [basePos, [, fileRun]] of pureInserts(base, fileText)) {
    const note = noteAdded.get(basePos);
    if (note && onlyAdds(note[1], fileRun)) out.push({ at: note[0], text: note[1], fileRun });
  }
  return out;
}

/** Shared lines of the note's Yjs text, marked so they are found again after other edits. */
export interface MarkedLines {
  start: Y.RelativePosition;
  end: Y.RelativePosition;
  text: string;
  fileRun: string;
}

/** Marks `lines` of `text` (offsets in its current content). */
export function markLines(text: Y.Text, lines: SharedLines[]): MarkedLines[] {
  return lines.map(({ at, text: line, fileRun }) => ({
    start: Y.createRelativePositionFromTypeIndex(text, at, 0),
    end: Y.createRelativePositionFromTypeIndex(text, at + line.length, -1),
    text: line,
    fileRun,
  }));
}

/**
 * Deletes the marked lines still found whole with the file's run right beside them (the merge puts
 * the two sides' runs at one place next to each other), so no line is lost where the file's run is
 * not found. Call inside a transaction of the text's document.
 */
export function deleteMarkedLines(text: Y.Text, marks: MarkedLines[]): void {
  const doc = text.doc;
  if (!doc) return;
  const index = (mark: Y.RelativePosition): number | null =>
    Y.createAbsolutePositionFromRelativePosition(mark, doc)?.index ?? null;
  const content = text.toString();
  const found: [number, number][] = [];
  for (const mark of marks) {
    const start = index(mark.start);
    const end = index(mark.end);
    if (start === null || end === null || content.slice(start, end) !== mark.text) continue;
    const run = mark.fileRun;
    const beside =
      content.slice(end, end + run.length) === run ||
      (start >= run.length && content.slice(start - run.length, start) === run);
    if (beside) found.push([start, end]);
  }
  found.sort((a, b) => b[0] - a[0]);
  for (const [start, end] of found) text.delete(start, end - start);
}

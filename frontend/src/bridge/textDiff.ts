/**
 * Text diffs for the note bridge, on diff-match-patch: a character diff with the library's defaults,
 * a line diff (lines-to-characters mode, mapped back to lines), the change ratio of a diff, and
 * applying a diff to a Yjs text. Positions and lengths are UTF-16 code units, as in Yjs text.
 */
import DiffMatchPatch from "diff-match-patch";
import type * as Y from "yjs";

/** One run of a diff: -1 deleted, 0 equal, 1 inserted, with its text. */
export type DiffRun = [number, string];

export const DELETE = -1;
export const EQUAL = 0;
export const INSERT = 1;

const dmp = new DiffMatchPatch();

/** A diff-match-patch instance with its default settings (a one-second time-out). */
export function diffEngine(): DiffMatchPatch {
  return dmp;
}

/** The character diff from `a` to `b`. */
export function charDiff(a: string, b: string): DiffRun[] {
  return dmp.diff_main(a, b) as DiffRun[];
}

/** The diff from `a` to `b` by whole lines, each run holding whole lines with their endings. */
export function lineDiff(a: string, b: string): DiffRun[] {
  const { chars1, chars2, lineArray } = dmp.diff_linesToChars_(a, b);
  const diffs = dmp.diff_main(chars1, chars2, false);
  dmp.diff_charsToLines_(diffs, lineArray);
  return diffs as DiffRun[];
}

/** Walks a diff as equal runs and change runs (the deleted and inserted text between two equal runs). */
export function walkChangeRuns(
  diffs: DiffRun[],
  onEqual: (text: string) => void,
  onChange: (d: string, i: string) => void,
) {
  let del = "";
  let ins = "";
  const flush = () => {
    if (del || ins) onChange(del, ins);
    del = "";
    ins = "";
  };
  for (const [op, text] of diffs) {
    if (op === EQUAL) {
      flush();
      onEqual(text);
    } else if (op === DELETE) del += text;
    else ins += text;
  }
  flush();
}

/** Inserted and deleted length over both texts' length; 0 when both are empty. */
export function changeRatio(diffs: DiffRun[], aLength: number, bLength: number): number {
  const total = aLength + bLength;
  if (total === 0) return 0;
  let changed = 0;
  for (const [op, text] of diffs) if (op !== EQUAL) changed += text.length;
  return changed / total;
}

/** Applies a diff of this text's content to it (call inside a transaction). */
export function applyDiff(text: Y.Text, diffs: DiffRun[]): void {
  let pos = 0;
  for (const [op, run] of diffs) {
    if (op === EQUAL) pos += run.length;
    else if (op === DELETE) text.delete(pos, run.length);
    else {
      text.insert(pos, run);
      pos += run.length;
    }
  }
}

/**
 * Whether `b` holds every line of `a`, in order, and only adds whole lines: the line diff from `a` to
 * `b` deletes nothing. By lines, not letters: a short edit whose letters happen to fall, one by one, in
 * a longer text added elsewhere is not taken as held there.
 */
export function onlyAdds(a: string, b: string): boolean {
  return b.length >= a.length && lineDiff(a, b).every(([op]) => op !== DELETE);
}

/** The inserted runs of the character diff from `a` to `b`. */
export function insertedRuns(a: string, b: string): string[] {
  return charDiff(a, b)
    .filter(([op]) => op === INSERT)
    .map(([, run]) => run);
}

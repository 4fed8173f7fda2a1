/**
 * The merge that only adds: the note's text stays whole and every part of the file's text that the
 * note lacks is inserted beside it. Used when the common base is not trusted (a lost save record, an
 * unseeded file meeting a note filled from elsewhere). A line changed on both sides is kept twice,
 * the note's version first; long changed runs are merged word by word.
 */
import { DELETE, INSERT, charDiff, diffEngine, lineDiff, walkChangeRuns, type DiffRun } from "./textDiff";

/** [position in the note's text, text to insert]; positions ascending. */
export type Insert = [number, string];

export interface KeepAllResult {
  inserts: Insert[];
  /** How many changed lines or runs were kept in both versions. */
  bothVersions: number;
}

/** Longest line or run merged line by line; longer ones are merged word by word. */
const LONG_RUN = 2000;
/** Most distinct words the word-level merge handles. */
const MAX_WORDS = 60000;

/** The line ending the merge uses: the note's own, else the file's, else "\n". */
export function lineEndingOf(docText: string, fileText: string): string {
  if (docText.includes("\r\n")) return "\r\n";
  if (docText.includes("\n")) return "\n";
  if (fileText.includes("\r\n")) return "\r\n";
  return "\n";
}

const ENDING = /(\r\n|\n|\r)$/;
const endingOf = (text: string): string => ENDING.exec(text)?.[1] ?? "";

/** Splits a text into lines, each with its ending. */
export function splitLines(text: string): string[] {
  return text.match(/[^\r\n]*(?:\r\n|\n|\r)|[^\r\n]+$/g) ?? [];
}

/** Both versions: I placed after D, on a line of its own. */
function bothVersions(d: string, i: string, pos: number, eol: string): Insert {
  const ending = endingOf(d);
  if (ending) return [pos + d.length, endingOf(i) ? i : i + ending];
  return [pos + d.length, eol + i];
}

/** Merges a changed run word by word: nothing of `d` is removed, `i`'s words are added around it. */
function wordLevelMerge(d: string, i: string, pos: number, eol: string): Insert[] {
  const tokens = new Map<string, string>();
  const words: string[] = [];
  const encode = (text: string): string => {
    let out = "";
    for (const token of text.match(/\s+|\S+/g) ?? []) {
      let symbol = tokens.get(token);
      if (symbol === undefined) {
        symbol = String.fromCharCode(words.length + 1);
        tokens.set(token, symbol);
        words.push(token);
      }
      out += symbol;
    }
    return out;
  };
  const a = encode(d);
  const b = encode(i);
  if (words.length > MAX_WORDS) return [bothVersions(d, i, pos, eol)];
  const dmp = diffEngine();
  const diffs = dmp.diff_main(a, b) as DiffRun[];
  dmp.diff_cleanupSemantic(diffs);
  const decode = (symbols: string): string => {
    let out = "";
    for (let k = 0; k < symbols.length; k += 1) out += words[symbols.charCodeAt(k) - 1];
    return out;
  };
  const inserts: Insert[] = [];
  let at = pos;
  walkChangeRuns(
    diffs.map(([op, s]) => [op, decode(s)] as DiffRun),
    (equal) => (at += equal.length),
    (del, ins) => {
      if (ins) {
        if (!del) inserts.push([at, ins]);
        else if (ins.startsWith(del)) inserts.push([at + del.length, ins.slice(del.length)]);
        else inserts.push([at, /\s$/.test(ins) ? ins : ins + " "]);
      }
      at += del.length;
    },
  );
  return inserts;
}

/** A run changed on both sides: long ones word by word, others in both versions (counted). */
function keepChanged(d: string, i: string, pos: number, eol: string, out: KeepAllResult): void {
  if (d.length > LONG_RUN || i.length > LONG_RUN) out.inserts.push(...wordLevelMerge(d, i, pos, eol));
  else {
    out.inserts.push(bothVersions(d, i, pos, eol));
    out.bothVersions += 1;
  }
}

/** One pair of lines with the same place: only-insertions go in place, a real change keeps both. */
function mergeLinePair(d: string, i: string, pos: number, eol: string, out: KeepAllResult): void {
  const diffs = charDiff(d, i);
  const deletes = diffs.some(([op]) => op === DELETE);
  const inserts = diffs.some(([op]) => op === INSERT);
  if (!inserts) return;
  if (deletes) {
    keepChanged(d, i, pos, eol, out);
    return;
  }
  let at = pos;
  for (const [op, run] of diffs) {
    if (op === INSERT) out.inserts.push([at, run]);
    else at += run.length;
  }
}

function mergeRun(d: string, i: string, pos: number, eol: string, out: KeepAllResult): void {
  if (!i) return;
  if (!d) {
    out.inserts.push([pos, i]);
    return;
  }
  if (i.startsWith(d)) {
    out.inserts.push([pos + d.length, i.slice(d.length)]);
    return;
  }
  const e = endingOf(d);
  if (e) {
    const stem = d.slice(0, d.length - e.length);
    const rest = i.slice(stem.length);
    if (i.startsWith(stem) && (e !== "\r\n" || rest.endsWith("\r\n") || !/[\r\n]/.test(rest))) {
      const add = rest.endsWith(e) ? rest.slice(0, rest.length - e.length) : rest;
      if (add) out.inserts.push([pos + stem.length, add]);
      return;
    }
  }
  const dLines = splitLines(d);
  const iLines = splitLines(i);
  if (dLines.length !== iLines.length) {
    keepChanged(d, i, pos, eol, out);
    return;
  }
  let at = pos;
  for (let k = 0; k < dLines.length; k += 1) {
    mergeLinePair(dLines[k], iLines[k], at, eol, out);
    at += dLines[k].length;
  }
}

/** The keep-all merge of a file's text into the note's: inserts into the note's text only. */
export function keepAllMerge(docText: string, fileText: string): KeepAllResult {
  const eol = lineEndingOf(docText, fileText);
  const out: KeepAllResult = { inserts: [], bothVersions: 0 };
  let pos = 0;
  walkChangeRuns(
    lineDiff(docText, fileText),
    (equal) => (pos += equal.length),
    (d, i) => {
      mergeRun(d, i, pos, eol, out);
      pos += d.length;
    },
  );
  // Word-level inserts of one run are ascending already; runs are visited in order.
  out.inserts.sort((a, b) => a[0] - b[0]);
  return out;
}

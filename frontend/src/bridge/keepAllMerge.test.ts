// @vitest-environment node
// The merge that only adds, the word-level merge of long runs and the blank-file rule; then a
// property over random edits on both sides: nothing of the note is lost and every line of the file
// is in the result unless the file only shortened that line.
import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { keepAllMerge, splitLines, type Insert } from "./keepAllMerge";
import { fileWouldBlank } from "./fileWouldBlank";

/** Applies inserts to a text, last first, as the note bridge applies them to its document. */
function applyInserts(text: string, inserts: Insert[]): string {
  let out = text;
  for (let i = inserts.length - 1; i >= 0; i -= 1)
    out = out.slice(0, inserts[i][0]) + inserts[i][1] + out.slice(inserts[i][0]);
  return out;
}

const merged = (doc: string, file: string) => {
  const { inserts, bothVersions } = keepAllMerge(doc, file);
  return { text: applyInserts(doc, inserts), bothVersions };
};

describe("keep-all merge", () => {
  const long = (word: string) => Array.from({ length: 600 }, (_, i) => (i === 300 ? word : `w${i}`)).join(" ");
  const cases: [string, string, string, string, number][] = [
    ["a line changed on both sides is kept twice, the note's first", "a\nX1\nc\n", "a\nX2\nc\n", "a\nX1\nX2\nc\n", 1],
    ["a line lengthened in the file is extended in place", "a\nbc\n", "a\nbcd\n", "a\nbcd\n", 0],
    ["a last line lengthened, without an ending", "a\nbc", "a\nbc and more", "a\nbc and more", 0],
    ["a line deleted in the file stays", "a\nb\nc\n", "a\nc\n", "a\nb\nc\n", 0],
    ["a line the file adds is added", "a\n", "a\nb\n", "a\nb\n", 0],
    ["runs of different line counts keep both", "a\nb\n", "x\ny\nz\n", "a\nb\nx\ny\nz\n", 1],
    ["a note without an ending gets the text's ending before the file's version", "a", "b", "a\nb", 1],
    ["insertions inside a line go in place", "abc\n", "aXbc\n", "aXbc\n", 0],
    ["a line the file only shortened adds nothing", "a\nabcd\n", "a\nabd\n", "a\nabcd\n", 0],
    ["CRLF lines keep their endings", "a\r\nb\r\n", "a\r\nB\r\n", "a\r\nb\r\nB\r\n", 1],
    ["an empty note takes the whole file", "", "x\ny\n", "x\ny\n", 0],
    ["a long changed line is merged word by word", long("old") + "\n", long("new") + "\n", long("new old") + "\n", 0],
  ];
  it.each(cases)("%s", (_name, doc, file, expected, both) => {
    expect(merged(doc, file)).toEqual({ text: expected, bothVersions: both });
  });
});

describe("the blank-file rule", () => {
  const body = "x".repeat(200);
  const cases: [string, string, string, string | undefined, boolean][] = [
    ["only a metadata block over a long body", "---\ntitle: a\n---\n" + body, "---\ntitle: a\n---\n", "a.md", true],
    ["a block closed by dots, with a byte-order mark", body, "\uFEFF---\nx: 1\n...\n", "a.md", true],
    ["blank over a long body", body, "  \n\n", "a.md", true],
    ["an empty block", body, "---\n---", undefined, true],
    ["a body shorter than 200 characters is not protected", "x".repeat(199), "\n", "a.md", false],
    ["a file with a body", body, "---\na: 1\n---\nhello", "a.md", false],
    ["a block in a text file is body", body, "---\na: 1\n---\n", "a.txt", false],
  ];
  it.each(cases)("%s", (_name, doc, file, path, blanks) => {
    expect(fileWouldBlank(doc, file, path)).toBe(blanks);
  });
});

// Lines drawn from a small alphabet so that both sides often touch the same lines.
const line = fc.stringMatching(/^[abc ]{0,6}$/);
type Edit = { at: number; kind: 0 | 1 | 2 | 3; value: string };
const edit = fc.record({ at: fc.nat(20), kind: fc.constantFrom(0, 1, 2, 3), value: line }) as fc.Arbitrary<Edit>;

function applyEdits(lines: string[], edits: Edit[]): string[] {
  const out = [...lines];
  for (const { at, kind, value } of edits) {
    const i = out.length === 0 ? 0 : at % (out.length + (kind === 0 ? 1 : 0));
    if (kind === 0) out.splice(i, 0, value);
    else if (out.length === 0) continue;
    else if (kind === 1) out.splice(i, 1);
    else if (kind === 2) out[i] = value;
    else out[i] = out[i] + value;
  }
  return out;
}

const isSubsequence = (small: string, big: string) => {
  let k = 0;
  for (let i = 0; i < big.length && k < small.length; i += 1) if (big[i] === small[k]) k += 1;
  return k === small.length;
};

describe("keep-all merge over random edits on both sides", () => {
  it("deletes nothing of the note and keeps every line of the file", { timeout: 120_000 }, () => {
    fc.assert(
      fc.property(
        fc.array(line, { maxLength: 8 }),
        fc.array(edit, { maxLength: 5 }),
        fc.array(edit, { maxLength: 5 }),
        fc.boolean(),
        (base, docEdits, fileEdits, crlf) => {
          const eol = crlf ? "\r\n" : "\n";
          const join = (lines: string[]) => lines.map((l) => l + eol).join("");
          const doc = join(applyEdits(base, docEdits));
          const file = join(applyEdits(base, fileEdits));
          const { inserts } = keepAllMerge(doc, file);
          for (let i = 1; i < inserts.length; i += 1) expect(inserts[i][0]).toBeGreaterThanOrEqual(inserts[i - 1][0]);
          const result = applyInserts(doc, inserts);
          expect(isSubsequence(doc, result)).toBe(true);
          const resultLines = splitLines(result);
          const docLines = splitLines(doc);
          for (const fileLine of splitLines(file)) {
            const kept =
              resultLines.some((l) => l.includes(fileLine.slice(0, fileLine.length - eol.length))) ||
              // A line the file only shortened is the one case where the note's line stands for it.
              docLines.some((l) => isSubsequence(fileLine, l));
            expect(kept, JSON.stringify({ doc, file, result, fileLine })).toBe(true);
          }
        },
      ),
      { numRuns: 10_000, seed: 36 },
    );
  });
});

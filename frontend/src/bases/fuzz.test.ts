// @vitest-environment node
// 100,000 random formulas from a fixed seed, read and evaluated against a small channel: every one
// either answers a value or fails with the language's own error, and none runs past the deadline.
import { expect, test } from "vitest";
import { parseExpression } from "./expression";
import { evaluate, freshBudget, type EvalContext, type Formula } from "./evaluate";
import { noteLinks } from "./noteLinks";
import { ExprError, type BaseNote } from "./values";

function random(seed: number) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const ATOMS = [
  "1",
  "0",
  "2.5",
  "'a'",
  '"b,c"',
  "''",
  "true",
  "false",
  "null",
  "[]",
  "[1, 'x', [2]]",
  "{a: 1}",
  "status",
  "tags",
  "due",
  "link",
  "note.status",
  "note['due date']",
  "file",
  "this",
  "file.name",
  "file.tags",
  "file.links",
  "file.mtime",
  "formula.f",
  "formula.g",
  "/a+/",
  "/(a|b)*/",
  "value",
  "now()",
  "today()",
  "date('2024-02-29')",
  "duration('1M')",
  "'1d'",
  "link('Plan')",
  "file('Plan')",
];
const BINARY = ["+", "-", "*", "/", "%", "==", "!=", "<", ">", "<=", ">=", "&&", "||"];
const METHODS = [
  "length",
  "isEmpty()",
  "toString()",
  "contains('a')",
  "map(value + 1)",
  "filter(value)",
  "reduce(acc + value, 0)",
  "sort()",
  "unique()",
  "flat()",
  "join('-')",
  "split(',')",
  "repeat(3)",
  "replace('a', 'bb')",
  "slice(1)",
  "lower()",
  "title()",
  "reverse()",
  "round(2)",
  "toFixed(1)",
  "format('YYYY Do')",
  "relative()",
  "year",
  "asFile()",
  "hasTag('a')",
  "inFolder('A')",
  "matches('aaa')",
  "keys()",
  "mean()",
  "isType('list')",
  "nope()",
];
const FUNCTIONS = [
  "if",
  "date",
  "duration",
  "number",
  "list",
  "max",
  "min",
  "link",
  "file",
  "html",
  "image",
  "icon",
  "x",
];
const SOUP = ["(", ")", "[", "]", "{", "}", ".", ",", ":", "!", "-", "'", '"', "/", "#", "\\", " ", "a", "1"];

function formula(next: () => number): string {
  const pick = <T>(list: T[]) => list[Math.floor(next() * list.length)];
  if (next() < 0.1) {
    let soup = "";
    for (let i = Math.floor(next() * 20); i > 0; i--) soup += pick(SOUP.concat(ATOMS, BINARY));
    return soup;
  }
  const grow = (depth: number): string => {
    const r = next();
    if (depth > 6 || r < 0.3) return pick(ATOMS);
    if (r < 0.55) return `${grow(depth + 1)} ${pick(BINARY)} ${grow(depth + 1)}`;
    if (r < 0.75) return `${grow(depth + 1)}.${pick(METHODS)}`;
    if (r < 0.85) return `${pick(FUNCTIONS)}(${grow(depth + 1)}, ${grow(depth + 1)})`;
    if (r < 0.92) return `(${grow(depth + 1)})`;
    return `${pick(["!", "-"])}${grow(depth + 1)}`;
  };
  return grow(0);
}

const NOTES: BaseNote[] = [
  {
    path: "A/Plan.md",
    frontmatter: { status: "done", tags: ["a", "b"], due: "2024-01-31" },
    links: ["B"],
    tags: ["a/x"],
    mtime: 1,
  },
  { path: "B.md", frontmatter: { link: "[[A/Plan]]", "due date": 3 }, links: [], tags: [], mtime: 2 },
];

test("100,000 random formulas answer values or the language's errors, within the deadline", () => {
  const next = random(20240101);
  const links = noteLinks(NOTES);
  const formulas = new Map<string, Formula>([
    ["f", { node: parseExpression("formula.g + 1"), error: null }],
    ["g", { node: parseExpression("formula.f"), error: null }],
  ]);
  let worst = 0;
  let answered = 0;
  for (let i = 0; i < 100_000; i++) {
    const text = formula(next);
    const started = Date.now();
    const ctx: EvalContext = {
      links,
      row: NOTES[i % 2],
      current: NOTES[0],
      formulas,
      cache: new Map(),
      budget: freshBudget({ deadline: started + 2000, built: 4_000_000 }),
      locals: null,
      formulaStack: [],
    };
    try {
      evaluate(parseExpression(text), ctx);
      answered++;
    } catch (e) {
      if (!(e instanceof ExprError)) throw new Error(`${text}: ${String(e)}`, { cause: e });
    }
    worst = Math.max(worst, Date.now() - started);
  }
  expect(answered).toBeGreaterThan(10_000);
  // The deadline is 2000 ms; a run must end after it whatever the formula (with room for a busy machine).
  expect(worst).toBeLessThan(10_000);
}, 60_000);

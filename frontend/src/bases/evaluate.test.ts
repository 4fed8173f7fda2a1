// @vitest-environment node
import { describe, expect, test } from "vitest";
import { parseExpression } from "./expression";
import { evaluate, freshBudget, type EvalContext, type Formula } from "./evaluate";
import { noteLinks } from "./noteLinks";
import { display, ExprError, type BaseNote, type Value } from "./values";

const NOTES: BaseNote[] = [
  {
    path: "Projects/Alpha.md",
    frontmatter: {
      status: "done",
      "due-date": "2024-01-31",
      due: "2024-03-01",
      date: 4,
      tags: ["x", "y"],
      rating: 3,
      title: "aaaaaaaaaaaa",
      owner: "[[Plan]]",
      bad: "2024-13-01",
      "due date": "soon",
      html: "<b>bold</b> &amp; <script>x()</script>done",
      nested: { a: { b: 1 } },
    },
    links: ["Plan", "Nowhere"],
    tags: ["project/alpha", "work"],
    mtime: Date.UTC(2024, 0, 2, 10, 0),
  },
  { path: "Plan.md", frontmatter: { status: "draft" }, links: [], tags: [], mtime: 0 },
  { path: "Archive/Plan.md", frontmatter: null, links: ["Projects/Alpha"], tags: [], mtime: 0 },
];

function context(formulas: Record<string, string> = {}, row = NOTES[0]): EvalContext {
  const parsed = new Map<string, Formula>();
  for (const [name, text] of Object.entries(formulas)) parsed.set(name, { node: parseExpression(text), error: null });
  return {
    links: noteLinks(NOTES),
    row,
    current: { path: "Tasks.base", frontmatter: null, links: [] },
    formulas: parsed,
    cache: new Map(),
    budget: freshBudget({ deadline: Date.now() + 2000, built: 4_000_000, now: Date.now() }),
    locals: null,
    formulaStack: [],
  };
}

const run = (text: string, ctx = context()): Value => evaluate(parseExpression(text), ctx);
const fails = (text: string, ctx = context()): string => {
  try {
    run(text, ctx);
  } catch (e) {
    if (e instanceof ExprError) return e.message;
    throw e;
  }
  throw new Error(`${text} did not fail`);
};

describe("reading expressions", () => {
  test.each([
    ['"abc', "a text value is not closed"],
    ["/ab", "a regular expression is not closed"],
    ["/a/x", 'unknown regular expression flags "x"'],
    ["a # b", 'unexpected "#"'],
    ["(1 + 2", "the expression ends too soon"],
    ["(1 + 2]", 'expected ")"'],
    ["1 +", "the expression ends too soon"],
    ["1 2", "unexpected text at 3"],
    ["{1: 2}", "expected a key"],
    ["a.(b)", 'expected a name after "."'],
    [")", 'unexpected ")"'],
    ["(".repeat(70) + "1" + ")".repeat(70), "the expression is nested too deeply"],
    ["!".repeat(70) + "1", "the expression is nested too deeply"],
    ["1+".repeat(2001) + "1", "the expression is too long"],
  ])("%s fails with %s", (text, message) => {
    expect(() => parseExpression(text)).toThrow(new ExprError(message));
  });

  test("a text expression is required", () => {
    expect(() => parseExpression(3)).toThrow(new ExprError("not a text expression"));
  });
});

describe("values, operators and names", () => {
  test.each<[string, unknown]>([
    ["due-date.toString()", "2024-01-31"],
    ["rating-1", 2],
    ["1 + 2 * 3 % 4", 3],
    ["-rating + 10 / 4", -0.5],
    ["'a\\'b\\n' + 1", "a'b\n1"],
    ["1 < 2 && 'a' < 'b' && !(1 < 'b')", true],
    ["date('2024-01-01') < date('2024-01-02')", true],
    ["status == 'done' || x", true],
    ["x || 'fallback'", "fallback"],
    ["0 && x", 0],
    ["note['due date']", "soon"],
    ["note.status", "done"],
    ["nested.a.b", 1],
    ["nested['a']['b']", 1],
    ["tags[-1]", "y"],
    ["tags[5]", null],
  ])("%s", (text, expected) => {
    expect(run(text)).toEqual(expected);
  });

  test.each([
    ["due - date", "cannot take a number from a date"],
    ["-'a'", "minus needs a number"],
    ["'a' * 2", '"*" needs numbers'],
    ["[1] - 1", "cannot subtract a list and a number"],
    ["true + 1", "cannot add true or false and a number"],
    ["date('2024-01-01') + 5", "cannot add a number to a date"],
    ["date('2024-01-01') - true", "cannot take true or false from a date"],
    ["file.nope", "file.nope is not a file field"],
    ["file.size", "file.size is not known on this computer"],
    ["date('2024-01-01').nope", "date.nope is not a date field"],
    ["rating.x", ".x is not read on a number"],
    ["owner.x", ".x is not read on a link"],
    ["this.tags", "file.tags is not known here"],
    ["this.mtime", "file.mtime is not known here"],
  ])("%s fails with %s", (text, message) => {
    expect(fails(text)).toBe(message);
  });

  test("truthiness and emptiness", () => {
    expect(run("[].isTruthy()")).toBe(true);
    expect(run("''.isTruthy()")).toBe(false);
    expect(run("[].isEmpty() && ''.isEmpty() && x.isEmpty() && {}.isEmpty()")).toBe(true);
    expect(run("file.isEmpty() || owner.isEmpty()")).toBe(false);
  });

  test("file fields", () => {
    expect(run("[file.name, file.basename, file.path, file.folder, file.ext]")).toEqual([
      "Alpha.md",
      "Alpha",
      "Projects/Alpha.md",
      "Projects",
      "md",
    ]);
    expect(run("file.name.length > 5")).toBe(true);
    expect(display(run("file.links"))).toBe("Plan");
    expect(run("file.tags")).toEqual(["#project/alpha", "#work"]);
    expect(run("file.mtime.year")).toBe(new Date(Date.UTC(2024, 0, 2, 10)).getFullYear());
    expect(run("file.properties.status")).toBe("done");
    expect(run("file.backlinks.length", context({}, NOTES[0]))).toBe(1);
    expect(run("this.path")).toBe("Tasks.base");
  });

  test("links resolve by trailing segments and compare by note", () => {
    expect(run("owner == link('Plan')")).toBe(true);
    expect(run("owner.asFile().path")).toBe("Plan.md");
    expect(run("file.hasLink('Plan') && !file.hasLink('Nowhere')")).toBe(true);
    expect(run("link('Archive/Plan').linksTo('Projects/Alpha')")).toBe(true);
    expect(run("link('Nowhere') == link('nowhere')")).toBe(true);
    expect(display(run("link('Plan', 'the plan')"))).toBe("the plan");
    expect(run("file('Plan').path")).toBe("Plan.md");
    expect(fails("link(3)")).toBe("link() needs a path");
  });

  test("tags, folders and properties", () => {
    expect(run("file.hasTag('project') && file.hasTag('#WORK') && !file.hasTag('proj')")).toBe(true);
    expect(run("file.inFolder('/projects/') && file.inFolder('') && !file.inFolder('Proj')")).toBe(true);
    expect(run("file.hasProperty('due date')")).toBe(true);
    expect(fails("file.inFolder(3)")).toBe("inFolder needs a folder name");
    expect(fails("this.hasTag('x')")).toBe("file.hasTag needs the file's tags, which are not known here");
    expect(run("tags.contains('x') && tags.containsAll('x', 'y') && !tags.containsAny('z')")).toBe(true);
  });
});

describe("dates and durations", () => {
  test.each([
    ["date('2024-01-31') + '1M'", "2024-02-29"],
    ["date('2024-01-31') + duration('1 month') + '1d'", "2024-03-01"],
    ["date('2024-03-01') - '1y'", "2023-03-01"],
    ["date('2024-01-01 10:30') + '90m'", "2024-01-01 12:00"],
    ["date('2024-01-01') + '2h'", "2024-01-01 02:00"],
    ["duration('2w') + duration('1d')", "15 days"],
    ["duration('24M')", "2 years"],
    ["duration('5M')", "5 months"],
    ["duration('1h') * 1.5", "1.5 hours"],
    ["duration('1s')", "1 second"],
    ["date('2024-03-04').format('dddd, Do MMMM YYYY [at] h A')", "Monday, 4th March 2024 at 12 AM"],
    ["date('2024-01-12T09:05:07').format('ddd MMM D YY HH:mm:ss SSS a Do')", "Fri Jan 12 24 09:05:07 000 am 12th"],
    ["date('2024-01-02 13:04').time()", "13:04:00"],
    ["date('2024-01-02 13:04').date()", "2024-01-02"],
  ])("%s gives %s", (text, shown) => {
    expect(display(run(text))).toBe(shown);
  });

  test("dates from text, with zones and without", () => {
    expect(run("date('2024-01-02T03:04:05.5Z')")).toEqual({
      kind: "date",
      ms: Date.UTC(2024, 0, 2, 3, 4, 5, 500),
      time: true,
    });
    expect(run("number(date('2024-01-02T03:04+0130'))")).toBe(Date.UTC(2024, 0, 2, 1, 34));
    expect(run("date('2024-01-02') - date('2024-01-01')")).toBe(86_400_000);
    expect(fails("date('2024-02-30')")).toBe('date() could not read "2024-02-30" as a date');
    expect(fails("date(bad)")).toBe('date() could not read "2024-13-01" as a date');
    expect(fails("date(3)")).toBe("date() could not read a number as a date");
    expect(fails("duration('3 parsecs')")).toBe("duration() could not read its text");
    expect(fails("date('2024-01-01').format('Q')")).toBe('the date format token "Q" is not read');
    expect(fails("date('2024-01-01').format('x'.repeat(201))")).toBe("the date format is too long");
    expect(fails("date('2024-01-01').nope()")).toBe("date.nope() is not a date function");
    // A frontmatter date text is read as a date; today() minus whole weeks keeps no time part.
    expect(run("due.isType('date') && !(today() - '1w').toString().contains(':')")).toBe(true);
  });

  test("relative times", () => {
    expect(run("(now() - '3d').relative()")).toBe("3 days ago");
    expect(run("(now() + '2h').relative()")).toBe("in 2 hours");
    expect(run("now().relative()")).toBe("in a few seconds");
  });
});

describe("functions and methods", () => {
  test.each<[string, unknown]>([
    ["if(rating > 2, 'high', 'low')", "high"],
    ["if(false, x.y.z())", null],
    ["escapeHTML('<a href=\"x\">\\'&')", "&lt;a href=&quot;x&quot;&gt;&#39;&amp;"],
    ["list(1)", [1]],
    ["list([1, 2])", [1, 2]],
    ["max(1, 5, 3) + min(4, 2)", 7],
    ["number('12.5') + number(true) + number(' 1 ')", 14.5],
    ["random() < 1", true],
    ["html(html).toString()", "bold & done"],
    ["[1, 2, 3].map(value * 2).join('-')", "2-4-6"],
    ["[1, 2, 3, 4].filter(value % 2 == 0 && index > 0)", [2, 4]],
    ["[1, 2, 3].reduce(acc + value, 10)", 16],
    ["[[1], 2, [3, [4]]].flat().length", 4],
    [
      "[3, 'b', 1, 'a', null, date('2024-01-01')].sort()",
      [1, 3, { kind: "date", ms: new Date(2024, 0, 1).getTime(), time: false }, "a", "b", null],
    ],
    ["[1, 2, 'x', 4].mean()", 7 / 3],
    ["['x'].mean()", null],
    ["[1, 1, '1', 2].unique()", [1, "1", 2]],
    ["[link('Plan'), link('plan.md'), file('Plan')].unique().length", 1],
    ["[1, 2, 3].reverse().slice(1)", [2, 1]],
    ["{a: 1, 'b c': 2}.keys()", ["a", "b c"]],
    ["{a: 1}.values()", [1]],
    ["'a,b'.split(',')", ["a", "b"]],
    ["'a1b22c'.split(/[0-9]+/, 2)", ["a", "b"]],
    ["'hello world'.title()", "Hello World"],
    ["'  x '.trim().repeat(3)", "xxx"],
    ["'abc'.reverse() + 'ABC'.lower()", "cbaabc"],
    ["'a-b-c'.replace('-', '+')", "a+b+c"],
    ["'a-b-c'.replace(/-/, '$&')", "a$&b-c"],
    ["'a-b-c'.replace(/-/g, '')", "abc"],
    ["'abc'.slice(1) + 'abc'.slice(0, -1)", "bcab"],
    ["'abc'.contains('b') && 'abc'.containsAll('a', 'c') && 'abc'.containsAny('z', 'c')", true],
    ["'abc'.startsWith('a') && 'abc'.endsWith('c')", true],
    ["/A{2}/i.matches('xaay')", true],
    ["(2.345).round(2) + (2.5).round() + (-1.5).abs() + (1.2).ceil() + (1.8).floor()", 2.35 + 3 + 1.5 + 2 + 1],
    ["(1.005).toFixed(1)", "1.0"],
    ["'x'.isType('STRING') && [].isType('array') && !1.isType('text') && x.isType('null')", true],
    ["3.toString() + owner.toString()", "3Plan"],
    ["x.foo()", null],
    ["formula.twice", 6],
    ["formula['twice'] + formula.twice", 12],
  ])("%s", (text, expected) => {
    expect(run(text, context({ twice: "rating * 2" }))).toEqual(expected);
  });

  test.each([
    ["nope()", "there is no function nope()"],
    ["max()", "max() needs numbers"],
    ["min(1, 'a')", "min() needs numbers"],
    ["number('x')", "number() could not read text as a number"],
    ["number([])", "number() could not read a list as a number"],
    ["'ab'.repeat(60000)", "the text would be too long"],
    ["'ab'.repeat(-1)", "repeat() needs a count"],
    ["'a'.nope()", "text.nope() is not a text function"],
    ["1.round(16)", "round() needs a number of places"],
    ["1.toFixed('a')", "toFixed() needs a number of places"],
    ["1.nope()", "number.nope() is not a number function"],
    ["[].filter()", "filter() needs a condition"],
    ["[].map()", "map() needs an expression"],
    ["[].reduce()", "reduce() needs an expression"],
    ["[].nope()", "list.nope() is not a list function"],
    ["{}.nope()", "object.nope() is not an object function"],
    ["file.nope()", "file.nope() is not a file function"],
    ["owner.nope()", "link.nope() is not a link function"],
    ["/a/.nope()", "regexp.nope() is not a regular expression function"],
    ["true.nope()", ".nope() is not read on true or false"],
    ["duration('1d').nope()", ".nope() is not read on a duration"],
    ["formula.missing", 'there is no formula "missing"'],
    ["formula.loop", 'the formula "loop" refers to itself'],
    ["formula.f0", "the formulas use each other too deeply"],
  ])("%s fails with %s", (text, message) => {
    const chain: Record<string, string> = { loop: "formula.loop + 1" };
    for (let i = 0; i < 70; i++) chain[`f${i}`] = `formula.f${i + 1}`;
    chain.f70 = "1";
    expect(fails(text, context(chain))).toBe(message);
  });
});

describe("regular expressions and limits", () => {
  test.each([
    ["/(a+)+$/.matches(title)", "the regular expression is not run: it could take too long"],
    ["/(a|b)*c/.matches(title)", "the regular expression is not run: it could take too long"],
    ["/((a+)c)+/.matches(title)", "the regular expression is not run: it could take too long"],
    ["/(a)\\1/.matches(title)", "the regular expression is not run: it could take too long"],
    ["/a(/.matches(title)", "the regular expression /a(/ could not be read"],
  ])("%s is refused", (text, message) => {
    expect(fails(text)).toBe(message);
  });

  test("patterns that cannot backtrack without end run", () => {
    expect(
      run("/a{2}/.matches('aa') && /(ab)?c/.matches('c') && /((ab)c)+/.matches('abc') && /[(+]+/.matches('(')"),
    ).toBe(true);
    const long = "a".repeat(501);
    expect(fails(`/${long}/.matches('a')`)).toBe("the regular expression is too long");
  });

  test("steps, work and the view's built allowance run out", () => {
    const ctx = context();
    expect(fails("[" + "1,".repeat(1500) + "1].map([" + "1,".repeat(200) + "1].map(value)).length", ctx)).toBe(
      "it took too long to work out",
    );
    const big = context();
    big.budget.shared.built = 150_000;
    expect(fails("'x'.repeat(100000) + 'x'.repeat(100000)", big)).toBe(
      "the view would build too much, so it is too large",
    );
    const late = context();
    late.budget.shared.deadline = Date.now() - 1;
    expect(fails("'abc'.split('b')", late)).toBe("it took too long to work out");
    expect(fails("'x'.repeat(60000).replace('x', 'yy')")).toBe("the text would be too long");
  });
});

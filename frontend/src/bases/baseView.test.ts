// @vitest-environment node
import { describe, expect, test } from "vitest";
import { evaluateBaseView, type BaseView } from "./baseView";
import { noteLinks } from "./noteLinks";
import { display, type BaseNote } from "./values";

const NOTES: BaseNote[] = [
  {
    path: "A/Plan.md",
    frontmatter: { status: "done", due: "2024-02-01", n: "3", owner: "[[Plan]]" },
    links: [],
    tags: ["a"],
  },
  { path: "B.md", frontmatter: { status: "open", due: "2024-03-01", n: 4 }, links: ["Plan"], tags: [] },
  { path: "C.md", frontmatter: { status: "done", n: null }, links: [], tags: [] },
  { path: "Plan.md", frontmatter: { status: "open", due: "2024-01-01", n: 8, tags: ["x"] }, links: [], tags: [] },
];

function view(baseText: string, name: string | null = null, notes = NOTES): BaseView {
  return evaluateBaseView({ baseText, view: name, thisPath: "Tasks.base", notes });
}
function ok(baseText: string, name: string | null = null, notes = NOTES) {
  const v = view(baseText, name, notes);
  if (!v.ok) throw new Error(v.message);
  return v;
}
const paths = (v: ReturnType<typeof ok>) => v.rows.map((r) => r.path);

describe("reading a Base", () => {
  test.each([
    ["x".repeat(200_001), "This Base is too large to read."],
    ["views: [a", "This Base could not be read: it is not valid YAML."],
    [
      "a: &a [1]\n" + "b: [" + Array(60).fill("*a").join(", ") + "]\nviews: [{}]",
      "This Base could not be read: it is not valid YAML.",
    ],
    ["- 1", "This Base could not be read."],
    ["filters: x", "This Base has no views."],
    ["views: [1, two]", "This Base has no views."],
  ])("%# answers its message", (text, message) => {
    expect(view(text)).toEqual({ ok: false, reason: "unreadable", message });
  });

  test("views are found by name, unnamed ones counted from 1", () => {
    const text = "views:\n  - type: list\n  - name: Open\n  - 3\n  - type: gallery";
    expect(view(text, "Nope")).toEqual({
      ok: false,
      reason: "no-such-view",
      message: 'This Base has no view called "Nope".',
    });
    const first = ok(text);
    expect([first.view, first.type, first.views]).toEqual(["View 1", "list", ["View 1", "Open", "View 3"]]);
    expect(ok(text, "View 3")).toMatchObject({ type: "table", leftOut: ["This gallery view is shown as a table."] });
  });

  test("settings pass through; a kanban without a group-by is a list", () => {
    const v = ok(
      "views:\n  - type: kanban\n    markers: number\n    cardSize: 300\n    deep: {a: 1}\n    order: [file.name]",
    );
    expect(v.settings).toEqual({ markers: "number", cardSize: 300 });
    expect(v.grouped).toBe(false);
    expect(v.leftOut).toEqual([
      "A kanban view needs a group-by property to make its columns, so it is shown as a list.",
    ]);
  });
});

describe("filters", () => {
  test.each<[string, string[]]>([
    ['filters: status == "done"\nviews: [{}]', ["A/Plan.md", "C.md"]],
    ["views: [{filters: {not: ['status == \"done\"', 'n > 5']}}]", ["B.md"]],
    ["filters: {or: [n > 5, 'file.hasTag(\"a\")']}\nviews: [{filters: {and: [true]}}]", ["A/Plan.md", "Plan.md"]],
    ["filters: {and: []}\nviews: [{filters: 'file.inFolder(\"A\")'}]", ["A/Plan.md"]],
    ["filters: 1\nviews: [{filters: 0}]", []],
  ])("%s", (text, expected) => {
    expect(paths(ok(text))).toEqual(expected);
  });

  test.each([
    ["filters: 'a +'\nviews: [{}]", "could not read the filter a + (the expression ends too soon)"],
    ["filters: {all: [a]}\nviews: [{}]", "could not read a filter group (all)"],
    ["filters: {}\nviews: [{}]", "could not read a filter group (empty)"],
    ["filters: [a]\nviews: [{}]", "could not read the filters"],
    ["filters: 'nope()'\nviews: [{}]", "could not read the filter nope() (there is no function nope())"],
    [`filters: {and: [${Array(501).fill("a").join(", ")}]}\nviews: [{}]`, "the filters are too large"],
  ])("%s shows no rows", (text, message) => {
    const v = ok(text);
    expect([v.rows, v.groups, v.leftOut]).toEqual([[], [], [`No rows are shown: Tavlen ${message}.`]]);
  });
});

test("a filter that runs out of steps shows no rows with its reason", () => {
  const heavy = `[${"1,".repeat(600)}1].map([${"1,".repeat(600)}1].map(value)).length > 0`;
  const v = ok(`filters: '${heavy}'\nviews: [{}]`);
  expect([v.rows, v.leftOut]).toEqual([
    [],
    [`No rows are shown: Tavlen could not read the filter ${heavy} (it took too long to work out).`],
  ]);
});

describe("cells, sorting, grouping, limits and summaries", () => {
  test("columns, labels and cells; a formula that calls itself leaves its column empty", () => {
    const v = ok(
      [
        "formulas:",
        "  loop: formula.loop",
        "  twice: n * 2",
        "  broken: 'a +'",
        "properties:",
        "  status: {displayName: State}",
        "  note.n: {displayName: Count}",
        "views:",
        "  - order: [file.name, note.status, n, formula.twice, formula.loop, formula.broken]",
        "    filters: 'file.name == \"B.md\"'",
      ].join("\n"),
    );
    expect(v.columns.map((c) => c.label)).toEqual([
      "file.name",
      "State",
      "Count",
      "formula.twice",
      "formula.loop",
      "formula.broken",
    ]);
    expect(v.rows[0].cells).toEqual({
      "file.name": "B.md",
      "note.status": "open",
      n: 4,
      "formula.twice": 8,
      "formula.loop": null,
      "formula.broken": null,
    });
    expect(v.leftOut).toEqual([
      'The formula.loop column is left empty: Tavlen could not read it (the formula "loop" refers to itself).',
      "The formula.broken column is left empty: Tavlen could not read it (the formula broken could not be read (the expression ends too soon)).",
    ]);
  });

  test("sorting puts empty values last whatever the direction, and keeps ties in order", () => {
    expect(paths(ok("views: [{sort: [{property: due, direction: desc}]}]"))).toEqual([
      "B.md",
      "A/Plan.md",
      "Plan.md",
      "C.md",
    ]);
    expect(paths(ok("views: [{sort: [{property: due}]}]"))).toEqual(["Plan.md", "A/Plan.md", "B.md", "C.md"]);
    expect(paths(ok("views: [{sort: [{property: status}, {property: file.name, direction: DESC}]}]"))).toEqual([
      "A/Plan.md",
      "C.md",
      "Plan.md",
      "B.md",
    ]);
  });

  test("grouping orders groups by value with the empty group last", () => {
    const v = ok("views: [{groupBy: {property: n, direction: DESC}, summaries: {n: Sum}}]");
    expect(v.groups.map((g) => [g.key, g.rows.map((r) => r.path), g.summaries.n.value])).toEqual([
      ["3", ["A/Plan.md"], 0],
      [8, ["Plan.md"], 8],
      [4, ["B.md"], 4],
      [null, ["C.md"], 0],
    ]);
  });

  test("a limit keeps the first rows; summaries still run over nothing", () => {
    const v = ok("views: [{limit: 0, order: [n], summaries: {n: Average}}]");
    expect([v.rows, v.groups, v.summaries]).toEqual([[], [], { n: { name: "Average", value: null } }]);
    const two = ok("views: [{limit: 2.9, groupBy: {property: status}}]");
    expect(two.groups.map((g) => [g.key, g.rows.length])).toEqual([["done", 2]]);
  });

  // The text "3" is no number: the numeric summaries over "3", 4, nothing and 8 count 4 and 8 only.
  test.each<[string, unknown]>([
    ["Average", 6],
    ["Min", 4],
    ["Max", 8],
    ["Sum", 12],
    ["Median", 6],
    ["Stddev", 2],
    ["Range", 4],
    ["Empty", 1],
    ["Filled", 3],
    ["Unique", 3],
    ["Checked", 0],
    ["Double", 24],
  ])("the summary %s", (name, value) => {
    const text = `summaries:\n  Double: values.filter(value.isType('number')).reduce(acc + value * 2, 0)\nviews: [{summaries: {n: ${name}}, order: [n]}]`;
    expect(ok(text).summaries.n).toEqual({ name, value });
  });

  test("date summaries, and summaries left out", () => {
    const v = ok(
      "summaries: {bad: 'values.nope()'}\nviews: [{summaries: {due: Earliest, status: Nope, n: bad, x: Range}, order: [due]}]",
    );
    expect(display(v.summaries.due.value)).toBe("2024-01-01");
    expect(v.leftOut).toEqual([
      "The status summary is left out: the summary Nope is not known.",
      "The n summary is left out: the summary bad could not be read (list.nope() is not a list function).",
    ]);
  });

  test("media settings of cards and maps are read per row", () => {
    const v = ok("views: [{type: map, coordinates: due, markerColor: status, filters: 'file.name == \"B.md\"'}]");
    expect(v.rows[0].media).toEqual({ coordinates: expect.objectContaining({ kind: "date" }), markerColor: "open" });
  });
});

describe("the link graph", () => {
  const links = noteLinks([
    { path: "Plan.md", frontmatter: null },
    { path: "Work/Plan.md", frontmatter: { see: ["[[Ideas|the ideas]]", { deep: "x [[Plan]] y" }] } },
    { path: "Ideas.md", frontmatter: null },
    { path: "A/Ideas2.md", frontmatter: null },
    { path: "B/Ideas2.md", frontmatter: null },
  ]);
  test.each([
    ["Plan", "Plan.md"],
    ["plan.MD#Top|x", "Plan.md"],
    ["Work/Plan", "Work/Plan.md"],
    [" work / plan ", "Work/Plan.md"],
    ["Ideas2", null],
    ["B/Ideas2", "B/Ideas2.md"],
    ["Nowhere", null],
  ])("%s resolves to %s", (text, path) => {
    expect(links.resolve(text)).toBe(path);
  });
  test("frontmatter links count as outgoing links", () => {
    expect([...links.linksFrom("Work/Plan.md")]).toEqual(["Ideas.md", "Plan.md"]);
    expect(links.linksTo("Plan.md")).toEqual(["Work/Plan.md"]);
  });
});

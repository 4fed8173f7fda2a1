/**
 * The `.base` format and the evaluation of one of its views: a pure function from a Base text, a
 * view name and the channel's notes to rows, groups and summaries. Failures of reading the Base are
 * answered as messages; failures inside filters, cells and summaries become notes and never fail
 * the whole view.
 */
import { parseDocument } from "yaml";
import { parseExpression, type ExprNode } from "./expression";
import {
  evaluate,
  freshBudget,
  readProperty,
  resetBudget,
  type EvalContext,
  type Formula,
  type SharedBudget,
} from "./evaluate";
import { noteLinks, type NoteLinks } from "./noteLinks";
import { as, compareValues, display, ExprError, isEmpty, type BaseNote, type DateValue, type Value } from "./values";

/** The evaluator's own time budget for one view, in ms. */
const VIEW_BUDGET_MS = 2000;
const MAX_BASE_TEXT = 200_000;
const MAX_ALIASES = 50;
const MAX_FILTER_NODES = 500;
const VIEW_BUILT_ALLOWANCE = 4_000_000;

/** What a view is worked out from. */
export interface BaseInput {
  baseText: string;
  view: string | null;
  thisPath: string;
  notes: BaseNote[];
}

/** One row: its note, its cells by column key and, for cards and maps, the media settings' values. */
interface BaseRow {
  path: string;
  cells: Record<string, Value>;
  media: Record<string, Value>;
}

interface BaseSummary {
  name: string;
  value: Value;
}

interface BaseGroup {
  key: Value;
  rows: BaseRow[];
  summaries: Record<string, BaseSummary>;
}

/** A worked-out view, or why the Base could not be read. */
export type BaseView =
  | { ok: false; reason: "unreadable" | "no-such-view"; message: string }
  | {
      ok: true;
      view: string;
      type: string;
      columns: { key: string; label: string }[];
      rows: BaseRow[];
      groups: BaseGroup[];
      summaries: Record<string, BaseSummary>;
      grouped: boolean;
      settings: Record<string, string | number | boolean>;
      views: string[];
      leftOut: string[];
    };

const TYPES = ["table", "list", "kanban", "cards", "map"];
const RESERVED = new Set(["type", "name", "filters", "order", "sort", "groupBy", "limit", "summaries"]);

type Mapping = Record<string, unknown>;
const isMapping = (v: unknown): v is Mapping => typeof v === "object" && v !== null && !Array.isArray(v);

const unreadable = (message: string): BaseView => ({ ok: false, reason: "unreadable", message });

type Filter = { t: "expr"; text: string; node: ExprNode } | { t: "and" | "or" | "not"; items: Filter[] };

class FilterReadError extends Error {}

function readFilters(trees: unknown[]): Filter {
  let nodes = 0;
  const read = (raw: unknown): Filter | null => {
    if (raw === null || raw === undefined) return null;
    if (++nodes > MAX_FILTER_NODES) throw new FilterReadError("the filters are too large");
    if (typeof raw === "string" || typeof raw === "number" || typeof raw === "boolean") {
      const text = String(raw);
      try {
        return { t: "expr", text, node: parseExpression(text) };
      } catch (e) {
        if (e instanceof ExprError) throw new FilterReadError(`could not read the filter ${text} (${e.message})`);
        throw e;
      }
    }
    if (isMapping(raw)) {
      const keys = Object.keys(raw);
      const op = keys[0];
      if (keys.length !== 1 || (op !== "and" && op !== "or" && op !== "not")) {
        throw new FilterReadError(`could not read a filter group (${keys.length ? keys.join(", ") : "empty"})`);
      }
      const value = raw[op];
      const items = (Array.isArray(value) ? value : [value]).map(read).filter((f): f is Filter => f !== null);
      return { t: op, items };
    }
    throw new FilterReadError("could not read the filters");
  };
  return { t: "and", items: trees.map(read).filter((f): f is Filter => f !== null) };
}

/** The message of a failure inside an evaluation; anything but expression and range errors is rethrown. */
function failureMessage(e: unknown): string {
  if (e instanceof ExprError) return e.message;
  if (e instanceof RangeError) {
    return /call stack|recursion/i.test(e.message) ? "it goes too deep, so it took too long" : "it would be too large";
  }
  throw e;
}

interface Evaluator {
  ctx: EvalContext;
  shared: SharedBudget;
  forRow(note: BaseNote): EvalContext;
  keyValue(key: string): Value;
}

function evaluator(
  links: NoteLinks,
  current: BaseNote,
  formulas: Map<string, Formula>,
  shared: SharedBudget,
): Evaluator {
  const ctx: EvalContext = {
    links,
    row: current,
    current,
    formulas,
    cache: new Map(),
    budget: freshBudget(shared),
    locals: null,
    formulaStack: [],
  };
  const parsedKeys = new Map<string, ExprNode>();
  return {
    ctx,
    shared,
    forRow(note) {
      ctx.row = note;
      ctx.locals = null;
      resetBudget(ctx.budget);
      return ctx;
    },
    keyValue(written) {
      resetBudget(ctx.budget);
      const key = written.startsWith("note.") ? written.slice(5) : written;
      if (key.startsWith("formula.")) {
        const name = key.slice(8);
        const formula = formulas.get(name);
        if (formula && !formula.node) throw new ExprError(`the formula ${name} could not be read (${formula.error})`);
        return evaluate({ t: "member", obj: { t: "name", name: "formula" }, name }, ctx);
      }
      if (key.startsWith("file.")) {
        let node = parsedKeys.get(key);
        if (!node) parsedKeys.set(key, (node = parseExpression(key)));
        return evaluate(node, ctx);
      }
      return readProperty(ctx.row, key, links);
    },
  };
}

function passes(filter: Filter, ev: Evaluator): boolean {
  switch (filter.t) {
    case "expr": {
      resetBudget(ev.ctx.budget);
      let value: Value;
      try {
        value = evaluate(filter.node, ev.ctx);
      } catch (e) {
        throw new FilterReadError(`could not read the filter ${filter.text} (${failureMessage(e)})`);
      }
      return value !== null && value !== false && value !== 0 && value !== "" && !Number.isNaN(value);
    }
    case "and":
      return filter.items.every((f) => passes(f, ev));
    case "or":
      return filter.items.some((f) => passes(f, ev));
    case "not":
      return !filter.items.some((f) => passes(f, ev));
  }
}

const isSortEmpty = (v: Value) => v === null || v === "" || (Array.isArray(v) && v.length === 0);
const byText = (v: Value): Value => (Array.isArray(v) || as(v, "link") || as(v, "file") ? display(v) : v);

function finiteNumbers(values: Value[]): number[] {
  return values.filter((v): v is number => typeof v === "number" && Number.isFinite(v));
}

/** The built-in summaries over a column's values; undefined for a name that is not built in. */
function builtInSummary(name: string, values: Value[], ev: Evaluator): Value | undefined {
  const numbers = finiteNumbers(values);
  const dates = values.map((v) => as(v, "date")).filter((d): d is DateValue => d !== undefined);
  const sum = () => numbers.reduce((s, n) => s + n, 0);
  switch (name) {
    case "Average":
      return numbers.length ? sum() / numbers.length : null;
    case "Min":
      return numbers.length ? Math.min(...numbers) : null;
    case "Max":
      return numbers.length ? Math.max(...numbers) : null;
    case "Sum":
      return sum();
    case "Median": {
      if (!numbers.length) return null;
      const s = [...numbers].sort((a, b) => a - b);
      const mid = s.length >> 1;
      return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
    }
    case "Stddev": {
      if (!numbers.length) return null;
      const mean = sum() / numbers.length;
      return Math.sqrt(numbers.reduce((s, n) => s + (n - mean) ** 2, 0) / numbers.length);
    }
    case "Range": {
      if (numbers.length) return Math.max(...numbers) - Math.min(...numbers);
      if (!dates.length) return null;
      const times = dates.map((d) => d.ms);
      return { kind: "duration", months: 0, ms: Math.max(...times) - Math.min(...times) };
    }
    case "Earliest":
    case "Latest": {
      if (!dates.length) return null;
      const pick = dates.reduce((a, b) => ((name === "Earliest" ? b.ms < a.ms : b.ms > a.ms) ? b : a));
      return pick;
    }
    case "Checked":
      return values.filter((v) => v === true).length;
    case "Unchecked":
      return values.filter((v) => v === false).length;
    case "Empty":
      return values.filter(isEmpty).length;
    case "Filled":
      return values.filter((v) => !isEmpty(v)).length;
    case "Unique": {
      const distinct: Value[] = [];
      for (const v of values) {
        if (!isEmpty(v) && !distinct.some((d) => valuesEqualFor(ev, d, v))) distinct.push(v);
      }
      return distinct.length;
    }
  }
  return undefined;
}

function valuesEqualFor(ev: Evaluator, a: Value, b: Value): boolean {
  return evaluate(
    { t: "bin", op: "==", l: { t: "name", name: "a" }, r: { t: "name", name: "b" } },
    {
      ...ev.ctx,
      locals: new Map([
        ["a", a],
        ["b", b],
      ]),
    },
  ) as boolean;
}

/** Works out one view of a Base over the notes. Deterministic apart from now(), today(), random() and time. */
export function evaluateBaseView(input: BaseInput): BaseView {
  const started = Date.now();
  if (input.baseText.length > MAX_BASE_TEXT) return unreadable("This Base is too large to read.");
  let root: unknown;
  try {
    const doc = parseDocument(input.baseText);
    if (doc.errors.length > 0) return unreadable("This Base could not be read: it is not valid YAML.");
    root = doc.toJS({ maxAliasCount: MAX_ALIASES });
  } catch {
    return unreadable("This Base could not be read: it is not valid YAML.");
  }
  if (!isMapping(root)) return unreadable("This Base could not be read.");
  const viewList = (Array.isArray(root.views) ? root.views : []).filter(isMapping);
  if (viewList.length === 0) return unreadable("This Base has no views.");
  const names = viewList.map((v, i) => (typeof v.name === "string" ? v.name : `View ${i + 1}`));
  let index = 0;
  if (input.view !== null && input.view !== undefined) {
    index = names.indexOf(input.view);
    if (index < 0)
      return { ok: false, reason: "no-such-view", message: `This Base has no view called "${input.view}".` };
  }
  const view = viewList[index];
  const leftOut: string[] = [];

  let type = typeof view.type === "string" ? view.type : "table";
  if (!TYPES.includes(type)) {
    leftOut.push(`This ${type} view is shown as a table.`);
    type = "table";
  }
  const groupBy = isMapping(view.groupBy) && typeof view.groupBy.property === "string" ? view.groupBy : null;
  if (type === "kanban" && !groupBy) {
    leftOut.push("A kanban view needs a group-by property to make its columns, so it is shown as a list.");
  }
  const settings: Record<string, string | number | boolean> = {};
  for (const [k, v] of Object.entries(view)) {
    if (!RESERVED.has(k) && (typeof v === "string" || typeof v === "number" || typeof v === "boolean")) settings[k] = v;
  }

  const links = noteLinks(input.notes);
  const current: BaseNote = links.byPath.get(input.thisPath) ?? { path: input.thisPath, frontmatter: null, links: [] };
  const formulas = new Map<string, Formula>();
  if (isMapping(root.formulas)) {
    for (const [name, text] of Object.entries(root.formulas)) {
      try {
        formulas.set(name, { node: parseExpression(text), error: null });
      } catch (e) {
        if (!(e instanceof ExprError)) throw e;
        formulas.set(name, { node: null, error: e.message });
      }
    }
  }
  const properties = isMapping(root.properties) ? root.properties : {};
  const label = (key: string) => {
    const bare = key.startsWith("note.") ? key.slice(5) : key;
    for (const k of [key, bare, `note.${bare}`]) {
      const entry = properties[k];
      if (isMapping(entry) && typeof entry.displayName === "string") return entry.displayName;
    }
    return bare;
  };
  const columns = (Array.isArray(view.order) ? view.order : [])
    .filter((k): k is string => typeof k === "string")
    .map((key) => ({ key, label: label(key) }));

  const shared: SharedBudget = { deadline: started + VIEW_BUDGET_MS, built: VIEW_BUILT_ALLOWANCE, now: started };
  const ev = evaluator(links, current, formulas, shared);
  const base = {
    ok: true as const,
    view: names[index],
    type,
    columns,
    settings,
    views: names,
    grouped: groupBy !== null,
    summaries: {},
  };

  // Filtering.
  let passing: BaseNote[];
  try {
    const filter = readFilters([root.filters, view.filters]);
    passing = input.notes.filter((note) => {
      ev.forRow(note);
      return passes(filter, ev);
    });
  } catch (e) {
    if (!(e instanceof FilterReadError)) throw e;
    leftOut.push(`No rows are shown: Tavlen ${e.message}.`);
    return { ...base, rows: [], groups: [], leftOut };
  }

  // Cells, and the media settings of cards and maps.
  const columnNotes = new Map<string, string>();
  const valueOf = (note: BaseNote, key: string, noteFor: string | null): Value => {
    ev.forRow(note);
    try {
      return ev.keyValue(key);
    } catch (e) {
      const message = failureMessage(e);
      if (noteFor !== null && !columnNotes.has(noteFor)) columnNotes.set(noteFor, message);
      return null;
    }
  };
  const mediaKeys = type === "cards" ? ["image"] : type === "map" ? ["coordinates", "markerColor"] : ([] as string[]);
  let rows: BaseRow[] = passing.map((note) => {
    const cells: Record<string, Value> = {};
    for (const { key } of columns) cells[key] = valueOf(note, key, key);
    const media: Record<string, Value> = {};
    for (const setting of mediaKeys) {
      const key = settings[setting];
      if (typeof key === "string" && key.trim() !== "") media[setting] = valueOf(note, key.trim(), null);
    }
    return { path: note.path, cells, media };
  });
  for (const { key, label: text } of columns) {
    const message = columnNotes.get(key);
    if (message === undefined) continue;
    const written = message.startsWith("could") ? message : `could not read it (${message})`;
    leftOut.push(`The ${text} column is left empty: Tavlen ${written}.`);
  }

  // Sorting.
  const sorts = (Array.isArray(view.sort) ? view.sort : [])
    .filter((s): s is Mapping => isMapping(s) && typeof s.property === "string")
    .map((s) => ({
      key: s.property as string,
      desc: typeof s.direction === "string" && s.direction.toUpperCase() === "DESC",
    }));
  if (sorts.length > 0) {
    const byPath = links.byPath;
    const keyed = rows.map((row) => ({
      row,
      values: sorts.map((s) => byText(valueOf(byPath.get(row.path)!, s.key, null))),
    }));
    keyed.sort((a, b) => {
      for (let i = 0; i < sorts.length; i++) {
        const x = a.values[i];
        const y = b.values[i];
        const ex = isSortEmpty(x);
        const ey = isSortEmpty(y);
        if (ex || ey) {
          if (ex && ey) continue;
          return ex ? 1 : -1;
        }
        const c = compareValues(x, y);
        if (c !== 0) return sorts[i].desc ? -c : c;
      }
      return 0;
    });
    rows = keyed.map((k) => k.row);
  }

  // Grouping.
  let groups: BaseGroup[];
  if (groupBy) {
    const desc = typeof groupBy.direction === "string" && groupBy.direction.toUpperCase() === "DESC";
    const found = new Map<string, BaseGroup>();
    let none: BaseGroup | undefined;
    for (const row of rows) {
      const raw = valueOf(links.byPath.get(row.path)!, groupBy.property as string, null);
      if (isSortEmpty(raw)) {
        (none ??= { key: null, rows: [], summaries: {} }).rows.push(row);
        continue;
      }
      const key = Array.isArray(raw) || as(raw, "link") || as(raw, "file") || as(raw, "date") ? display(raw) : raw;
      const id = `${typeof raw === "object" ? (Array.isArray(raw) ? "list" : raw!.kind) : typeof raw}\u0000${display(raw)}`;
      let group = found.get(id);
      if (!group) found.set(id, (group = { key, rows: [], summaries: {} }));
      group.rows.push(row);
    }
    groups = [...found.values()].sort((a, b) => (desc ? -1 : 1) * compareValues(a.key, b.key));
    if (none) groups.push(none);
    rows = groups.flatMap((g) => g.rows);
  } else {
    groups = [{ key: null, rows, summaries: {} }];
  }

  // Limit.
  if (typeof view.limit === "number" && view.limit >= 0) {
    const kept = new Set(rows.slice(0, Math.floor(view.limit)));
    rows = rows.filter((r) => kept.has(r));
    groups = groups.map((g) => ({ ...g, rows: g.rows.filter((r) => kept.has(r)) })).filter((g) => g.rows.length > 0);
  }

  // Summaries.
  const summaries: Record<string, BaseSummary> = {};
  const custom = isMapping(root.summaries) ? root.summaries : {};
  const wanted = isMapping(view.summaries) ? view.summaries : {};
  for (const [key, name] of Object.entries(wanted)) {
    if (typeof name !== "string") continue;
    const text = label(key);
    const columnValues = (list: BaseRow[]) =>
      list.map((row) => (key in row.cells ? row.cells[key] : valueOf(links.byPath.get(row.path)!, key, null)));
    let summarise: (values: Value[]) => Value;
    if (builtInSummary(name, [], ev) !== undefined) {
      summarise = (values) => builtInSummary(name, values, ev)!;
    } else if (Object.hasOwn(custom, name)) {
      let node: ExprNode;
      try {
        node = parseExpression(custom[name]);
      } catch (e) {
        leftOut.push(`The ${text} summary is left out: the summary ${name} could not be read (${failureMessage(e)}).`);
        continue;
      }
      summarise = (values) => {
        const ctx = ev.forRow(current);
        ctx.locals = new Map([["values", values]]);
        return evaluate(node, ctx);
      };
    } else {
      leftOut.push(`The ${text} summary is left out: the summary ${name} is not known.`);
      continue;
    }
    try {
      const overall = summarise(columnValues(rows));
      const perGroup = groups.map((g) => summarise(columnValues(g.rows)));
      summaries[key] = { name, value: overall };
      groups.forEach((g, i) => (g.summaries[key] = { name, value: perGroup[i] }));
    } catch (e) {
      leftOut.push(`The ${text} summary is left out: the summary ${name} could not be read (${failureMessage(e)}).`);
    }
  }

  return { ...base, rows, groups, summaries, leftOut };
}

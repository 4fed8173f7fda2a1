/**
 * The evaluator of the Bases expression language: walks an expression tree for one row with a
 * budget of steps, work and built values and a deadline, so that no formula, however hostile, can
 * run without end. Functions and methods are looked up in tables by name; nothing is compiled.
 */
import type { ExprNode } from "./expression";
import type { NoteLinks } from "./noteLinks";
import { formatDatePattern, relativeTime } from "./dateFormat";
import { compileRegex } from "./regex";
import {
  as,
  compareValues,
  dateValue,
  display,
  ExprError,
  isEmpty,
  kindOf,
  noteName,
  parseDateText,
  parseDurationText,
  TimeoutError,
  truthy,
  type BaseNote,
  type DateValue,
  type DurationValue,
  type FileValue,
  type LinkValue,
  type Value,
} from "./values";

/** Steps one evaluation of one expression may take. */
const MAX_STEPS = 200_000;
/** Work units one evaluation of one expression may spend. */
const MAX_WORK = 5_000_000;
/** The largest text or list one operation may build. */
const MAX_BUILT_ITEMS = 100_000;

/** What a whole view shares: the deadline (a clock time in ms) and the allowance of built values. */
export interface SharedBudget {
  deadline: number;
  built: number;
  /** The clock time every `now()`, `today()` and `relative()` of the view reads, so they agree. */
  now?: number;
}

const clockOf = (ctx: EvalContext) => ctx.budget.shared.now ?? Date.now();

/** The budget of one evaluation: its own steps and work, and the view's shared part. */
export interface Budget {
  steps: number;
  work: number;
  shared: SharedBudget;
}

/** A budget with fresh step and work counts over the view's shared part. */
export const freshBudget = (shared: SharedBudget): Budget => ({ steps: MAX_STEPS, work: MAX_WORK, shared });

/** Gives a budget fresh step and work counts again, for the next evaluation. */
export function resetBudget(budget: Budget): void {
  budget.steps = MAX_STEPS;
  budget.work = MAX_WORK;
}

/** A formula of the Base: its tree, or the message of why it could not be read. */
export interface Formula {
  node: ExprNode | null;
  error: string | null;
}

/** Everything an evaluation of one row reads. */
export interface EvalContext {
  links: NoteLinks;
  row: BaseNote;
  current: BaseNote;
  formulas: Map<string, Formula>;
  /** Formula values for the view, keyed by note path and formula name. */
  cache: Map<string, Value>;
  budget: Budget;
  locals: Map<string, Value> | null;
  /** The formulas being worked out for this row, innermost last. */
  formulaStack: string[];
}

function charge(ctx: EvalContext, n: number): void {
  const b = ctx.budget;
  b.work -= n;
  if (b.work < 0 || Date.now() > b.shared.deadline) throw new TimeoutError();
}

function build(ctx: EvalContext, n: number, what: "text" | "list"): void {
  if (n > MAX_BUILT_ITEMS)
    throw new ExprError(what === "text" ? "the text would be too long" : "the list would be too large");
  charge(ctx, n);
  ctx.budget.shared.built -= n;
  if (ctx.budget.shared.built < 0) throw new ExprError("the view would build too much, so it is too large");
}

// Property texts repeat across notes: their dates are read once (dates are never changed in place).
const datesRead = new Map<string, DateValue | null>();
function dateFromText(text: string): DateValue | undefined {
  let date = datesRead.get(text);
  if (date === undefined) {
    if (datesRead.size >= 10_000) datesRead.clear();
    datesRead.set(text, (date = parseDateText(text) ?? null));
  }
  return date ?? undefined;
}

/** Reads a frontmatter value into a value: `[[…]]` texts become links, date texts dates. */
function readFrontmatterValue(raw: unknown, links: NoteLinks, depth = 0): Value {
  if (depth > 16 || raw === null || raw === undefined) return null;
  if (typeof raw === "string") {
    const t = raw.trim();
    if (t.startsWith("[[") && t.endsWith("]]") && t.length >= 4) return linkFromText(t.slice(2, -2), links);
    if (/^\d{4}-\d{2}-\d{2}/.test(t)) return dateFromText(t) ?? raw;
    return raw;
  }
  if (typeof raw === "number" || typeof raw === "boolean") return raw;
  if (Array.isArray(raw)) return raw.map((item) => readFrontmatterValue(item, links, depth + 1));
  if (typeof raw === "object") {
    const map = new Map<string, Value>();
    for (const [k, v] of Object.entries(raw)) map.set(k, readFrontmatterValue(v, links, depth + 1));
    return { kind: "object", map };
  }
  return null;
}

function linkFromText(inner: string, links: NoteLinks): LinkValue {
  const bar = inner.indexOf("|");
  const target = (bar >= 0 ? inner.slice(0, bar) : inner).trim();
  const shown = bar >= 0 ? inner.slice(bar + 1).trim() : "";
  return { kind: "link", target, display: shown || null, path: notePathOf(target, links) };
}

function notePathOf(text: string, links: NoteLinks): string | null {
  if (links.byPath.has(text)) return text;
  if (links.byPath.has(text + ".md")) return text + ".md";
  return links.resolve(text);
}

/** A property of a note as a value; a missing key is nothing. */
export function readProperty(note: BaseNote, key: string, links: NoteLinks): Value {
  const fm = note.frontmatter;
  if (!fm || typeof fm !== "object" || Array.isArray(fm) || !Object.hasOwn(fm, key)) return null;
  return readFrontmatterValue((fm as Record<string, unknown>)[key], links);
}

const fileOf = (note: BaseNote, isThis = false): FileValue => ({ kind: "file", note, isThis });
const linkToPath = (path: string): LinkValue => ({
  kind: "link",
  target: path.toLowerCase().endsWith(".md") ? path.slice(0, -3) : path,
  display: null,
  path,
});

function pathOfValue(v: Value, links: NoteLinks): string | null {
  const file = as(v, "file");
  if (file) return file.note.path;
  const link = as(v, "link");
  if (link) return link.path;
  if (typeof v === "string") return notePathOf(v, links);
  return null;
}

const targetKey = (t: string) => t.normalize("NFC").toLowerCase();

/** Equality of the language: files and links by the note they name, dates by time, lists item by item. */
function valuesEqual(a: Value, b: Value, links: NoteLinks): boolean {
  const la = as(a, "link");
  const lb = as(b, "link");
  if (la || lb || as(a, "file") || as(b, "file")) {
    if (la && lb && la.path === null && lb.path === null) return targetKey(la.target) === targetKey(lb.target);
    const pa = pathOfValue(a, links);
    const pb = pathOfValue(b, links);
    return pa !== null && pa === pb;
  }
  const da = as(a, "date");
  const db = as(b, "date");
  if (da || db) return da !== undefined && db !== undefined && da.ms === db.ms;
  if (Array.isArray(a) || Array.isArray(b)) {
    return (
      Array.isArray(a) &&
      Array.isArray(b) &&
      a.length === b.length &&
      a.every((item, i) => valuesEqual(item, b[i], links))
    );
  }
  return a === b;
}

function addToDate(date: DateValue, d: DurationValue, sign: 1 | -1): DateValue {
  const t = new Date(date.ms);
  const months = Math.trunc(d.months) * sign;
  if (months !== 0) {
    const day = t.getDate();
    t.setDate(1);
    t.setMonth(t.getMonth() + months);
    const last = new Date(t.getFullYear(), t.getMonth() + 1, 0).getDate();
    t.setDate(Math.min(day, last));
  }
  const wholeDays = d.ms % 86_400_000 === 0;
  if (wholeDays) t.setDate(t.getDate() + (d.ms / 86_400_000) * sign);
  else t.setTime(t.getTime() + d.ms * sign);
  return dateValue(t.getTime(), date.time || !wholeDays);
}

function asDuration(v: Value): DurationValue | undefined {
  return as(v, "duration") ?? (typeof v === "string" ? parseDurationText(v) : undefined);
}

function binary(op: string, a: Value, b: Value, ctx: EvalContext): Value {
  switch (op) {
    case "==":
      return valuesEqual(a, b, ctx.links);
    case "!=":
      return !valuesEqual(a, b, ctx.links);
    case "<":
    case ">":
    case "<=":
    case ">=": {
      let x: number | string;
      let y: number | string;
      if (typeof a === "number" && typeof b === "number") [x, y] = [a, b];
      else if (typeof a === "string" && typeof b === "string") [x, y] = [a, b];
      else {
        const da = as(a, "date");
        const db = as(b, "date");
        if (!da || !db) return false;
        [x, y] = [da.ms, db.ms];
      }
      return op === "<" ? x < y : op === ">" ? x > y : op === "<=" ? x <= y : x >= y;
    }
    case "+":
    case "-": {
      const date = as(a, "date");
      if (date) {
        const other = as(b, "date");
        if (op === "-" && other) return date.ms - other.ms;
        const d = asDuration(b);
        if (d) return addToDate(date, d, op === "+" ? 1 : -1);
        throw new ExprError(op === "+" ? `cannot add ${kindOf(b)} to a date` : `cannot take ${kindOf(b)} from a date`);
      }
      const da = as(a, "duration");
      const db = as(b, "duration");
      if (da && db) {
        const s = op === "+" ? 1 : -1;
        return { kind: "duration", months: da.months + s * db.months, ms: da.ms + s * db.ms };
      }
      if (typeof a === "number" && typeof b === "number") return op === "+" ? a + b : a - b;
      if (op === "+" && (typeof a === "string" || typeof b === "string")) {
        const text = display(a) + display(b);
        build(ctx, text.length, "text");
        return text;
      }
      throw new ExprError(`cannot ${op === "+" ? "add" : "subtract"} ${kindOf(a)} and ${kindOf(b)}`);
    }
    default: {
      const d = as(a, "duration");
      if (d && typeof b === "number" && op !== "%") {
        return op === "*"
          ? { kind: "duration", months: d.months * b, ms: d.ms * b }
          : { kind: "duration", months: d.months / b, ms: d.ms / b };
      }
      if (typeof a !== "number" || typeof b !== "number") throw new ExprError(`"${op}" needs numbers`);
      return op === "*" ? a * b : op === "/" ? a / b : a % b;
    }
  }
}

function step(ctx: EvalContext): void {
  const b = ctx.budget;
  b.steps -= 1;
  if (b.steps < 0 || ((b.steps & 1023) === 0 && Date.now() > b.shared.deadline)) throw new TimeoutError();
}

const isName = (node: ExprNode, name: string, ctx: EvalContext) =>
  node.t === "name" && node.name === name && !ctx.locals?.has(name);

/** Evaluates a tree for the context's row. Failures throw `ExprError`; running out of time `TimeoutError`. */
export function evaluate(node: ExprNode, ctx: EvalContext): Value {
  step(ctx);
  switch (node.t) {
    case "num":
    case "str":
    case "lit":
      return node.v;
    case "re":
      return { kind: "regexp", source: node.source, flags: node.flags };
    case "name":
      return nameValue(node.name, ctx);
    case "list": {
      if (node.items.length > MAX_BUILT_ITEMS) throw new ExprError("the list would be too large");
      return node.items.map((item) => evaluate(item, ctx));
    }
    case "obj": {
      const map = new Map<string, Value>();
      for (const [k, v] of node.entries) map.set(k, evaluate(v, ctx));
      return { kind: "object", map };
    }
    case "unary": {
      const v = evaluate(node.arg, ctx);
      if (node.op === "!") return !truthy(v);
      if (typeof v !== "number") throw new ExprError("minus needs a number");
      return -v;
    }
    case "bin": {
      if (node.op === "||" || node.op === "&&") {
        const left = evaluate(node.l, ctx);
        if (node.op === "||" ? truthy(left) : !truthy(left)) return left;
        return evaluate(node.r, ctx);
      }
      return binary(node.op, evaluate(node.l, ctx), evaluate(node.r, ctx), ctx);
    }
    case "member":
      if (isName(node.obj, "note", ctx)) return readProperty(ctx.row, node.name, ctx.links);
      if (isName(node.obj, "formula", ctx)) return formulaValue(node.name, ctx);
      return member(evaluate(node.obj, ctx), node.name, ctx);
    case "index": {
      const index = evaluate(node.index, ctx);
      if (typeof index === "string") {
        if (isName(node.obj, "note", ctx)) return readProperty(ctx.row, index, ctx.links);
        if (isName(node.obj, "formula", ctx)) return formulaValue(index, ctx);
        return member(evaluate(node.obj, ctx), index, ctx);
      }
      const target = evaluate(node.obj, ctx);
      if (Array.isArray(target) && typeof index === "number") {
        const i = index < 0 ? target.length + Math.trunc(index) : Math.trunc(index);
        return i >= 0 && i < target.length ? target[i] : null;
      }
      return null;
    }
    case "call":
      return call(node, ctx);
  }
}

function nameValue(name: string, ctx: EvalContext): Value {
  const local = ctx.locals?.get(name);
  if (local !== undefined) return local;
  switch (name) {
    case "file":
      return fileOf(ctx.row);
    case "this":
      return fileOf(ctx.current, true);
    case "note": {
      const map = new Map<string, Value>();
      const fm = ctx.row.frontmatter;
      if (fm && typeof fm === "object" && !Array.isArray(fm)) {
        for (const key of Object.keys(fm)) map.set(key, readProperty(ctx.row, key, ctx.links));
      }
      return { kind: "object", map };
    }
    case "formula":
      return null;
  }
  return readProperty(ctx.row, name, ctx.links);
}

function formulaValue(name: string, ctx: EvalContext): Value {
  const formula = ctx.formulas.get(name);
  if (!formula) throw new ExprError(`there is no formula "${name}"`);
  if (ctx.formulaStack.includes(name)) throw new ExprError(`the formula "${name}" refers to itself`);
  if (ctx.formulaStack.length >= 64) throw new ExprError("the formulas use each other too deeply");
  const key = `${ctx.row.path}\u0000${name}`;
  const cached = ctx.cache.get(key);
  if (cached !== undefined) return cached;
  if (!formula.node) throw new ExprError(formula.error ?? `there is no formula "${name}"`);
  const saved = ctx.locals;
  ctx.locals = null;
  ctx.formulaStack.push(name);
  try {
    const value = evaluate(formula.node, ctx);
    ctx.cache.set(key, value);
    return value;
  } finally {
    ctx.formulaStack.pop();
    ctx.locals = saved;
  }
}

const DATE_FIELDS: Record<string, (d: Date) => number> = {
  year: (d) => d.getFullYear(),
  month: (d) => d.getMonth() + 1,
  day: (d) => d.getDate(),
  hour: (d) => d.getHours(),
  minute: (d) => d.getMinutes(),
  second: (d) => d.getSeconds(),
  millisecond: (d) => d.getMilliseconds(),
};

function fileMember(file: FileValue, name: string, ctx: EvalContext): Value {
  const note = file.note;
  const path = note.path;
  const fileName = path.slice(path.lastIndexOf("/") + 1);
  switch (name) {
    case "file":
      return file;
    case "name":
      return fileName;
    case "basename":
      return noteName(path);
    case "path":
      return path;
    case "folder":
      return path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "";
    case "ext": {
      const dot = fileName.lastIndexOf(".");
      return dot <= 0 ? "" : fileName.slice(dot + 1);
    }
    case "links":
      return [...ctx.links.linksFrom(path)].map(linkToPath);
    case "backlinks":
      return ctx.links.linksTo(path).map(linkToPath);
    case "tags":
      if (!note.tags) throw new ExprError("file.tags is not known here");
      return note.tags.map((t) => `#${t}`);
    case "properties":
      return nameValue("note", { ...ctx, row: note, locals: null });
    case "mtime":
      if (note.mtime === undefined) throw new ExprError("file.mtime is not known here");
      return dateValue(note.mtime, true);
    case "ctime":
    case "size":
    case "embeds":
      throw new ExprError(`file.${name} is not known on this computer`);
  }
  if (file.isThis) return readProperty(note, name, ctx.links);
  throw new ExprError(`file.${name} is not a file field`);
}

function member(v: Value, name: string, ctx: EvalContext): Value {
  if (v === null || v === undefined) return null;
  const file = as(v, "file");
  if (file) return fileMember(file, name, ctx);
  const date = as(v, "date");
  if (date) {
    const field = DATE_FIELDS[name];
    if (!field) throw new ExprError(`date.${name} is not a date field`);
    return field(new Date(date.ms));
  }
  if (Array.isArray(v)) return name === "length" ? v.length : null;
  if (typeof v === "string" && name === "length") return v.length;
  const object = as(v, "object");
  if (object) return object.map.get(name) ?? null;
  throw new ExprError(`.${name} is not read on ${kindOf(v)}`);
}

// ---- functions ----

type Args = ExprNode[];
const evalArgs = (args: Args, ctx: EvalContext) => args.map((a) => evaluate(a, ctx));

function localMidnight(ms: number): DateValue {
  const d = new Date(ms);
  return dateValue(new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime(), false);
}

function toDate(v: Value): DateValue {
  const date = as(v, "date");
  if (date) return date;
  if (typeof v === "string") {
    const parsed = parseDateText(v);
    if (parsed) return parsed;
    throw new ExprError(`date() could not read "${v}" as a date`);
  }
  throw new ExprError(`date() could not read ${kindOf(v)} as a date`);
}

function fileFrom(v: Value, ctx: EvalContext): Value {
  const path = pathOfValue(v, ctx.links);
  const note = path === null ? undefined : ctx.links.byPath.get(path);
  return note ? fileOf(note) : null;
}

function linkFrom(v: Value, shown: Value | undefined, ctx: EvalContext): LinkValue {
  let link: LinkValue;
  const file = as(v, "file");
  const given = as(v, "link");
  if (file) link = linkToPath(file.note.path);
  else if (given) link = given;
  else if (typeof v === "string") {
    let t = v.trim();
    if (t.startsWith("[[")) t = t.slice(2);
    if (t.endsWith("]]")) t = t.slice(0, -2);
    link = linkFromText(t, ctx.links);
  } else throw new ExprError("link() needs a path");
  return shown === undefined || shown === null ? link : { ...link, display: display(shown) };
}

function numbersOf(name: string, values: Value[]): number[] {
  if (values.length === 0 || values.some((v) => typeof v !== "number")) throw new ExprError(`${name}() needs numbers`);
  return values as number[];
}

const escapeHtml = (t: string) =>
  t.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);

function callFunction(name: string, args: Args, ctx: EvalContext): Value {
  if (name === "if") {
    if (args.length === 0) return null;
    const chosen = truthy(evaluate(args[0], ctx)) ? args[1] : args[2];
    return chosen ? evaluate(chosen, ctx) : null;
  }
  const v = evalArgs(args, ctx);
  switch (name) {
    case "escapeHTML":
      return escapeHtml(display(v[0] ?? null));
    case "date":
      return toDate(v[0] ?? null);
    case "duration": {
      const d = as(v[0] ?? null, "duration") ?? (typeof v[0] === "string" ? parseDurationText(v[0]) : undefined);
      if (!d) throw new ExprError("duration() could not read its text");
      return d;
    }
    case "file":
      return fileFrom(v[0] ?? null, ctx);
    case "link":
      return linkFrom(v[0] ?? null, v[1], ctx);
    case "list":
      return Array.isArray(v[0]) ? v[0] : [v[0] ?? null];
    case "max":
      return Math.max(...numbersOf(name, v));
    case "min":
      return Math.min(...numbersOf(name, v));
    case "now":
      return dateValue(clockOf(ctx), true);
    case "today":
      return localMidnight(clockOf(ctx));
    case "number": {
      const x = v[0] ?? null;
      if (typeof x === "number") return x;
      if (typeof x === "boolean") return x ? 1 : 0;
      const date = as(x, "date");
      if (date) return date.ms;
      if (typeof x === "string" && x.trim() !== "" && !Number.isNaN(Number(x))) return Number(x);
      throw new ExprError(`number() could not read ${kindOf(x)} as a number`);
    }
    case "random":
      return Math.random();
    case "html":
      return { kind: "rendered", as: "html", text: display(v[0] ?? null) };
    case "image": {
      const x = v[0] ?? null;
      const text = as(x, "link")?.target ?? as(x, "file")?.note.path ?? display(x);
      return { kind: "rendered", as: "image", text };
    }
    case "icon":
      return { kind: "rendered", as: "icon", text: display(v[0] ?? null) };
  }
  throw new ExprError(`there is no function ${name}()`);
}

function call(node: Extract<ExprNode, { t: "call" }>, ctx: EvalContext): Value {
  const callee = node.callee;
  if (callee.t === "name") return callFunction(callee.name, node.args, ctx);
  if (callee.t === "member") return callMethod(evaluate(callee.obj, ctx), callee.name, node.args, ctx);
  throw new ExprError("only functions and methods can be called");
}

// ---- methods ----

const TYPE_TESTS: Record<string, (v: Value) => boolean> = {
  string: (v) => typeof v === "string",
  number: (v) => typeof v === "number",
  boolean: (v) => typeof v === "boolean",
  date: (v) => as(v, "date") !== undefined,
  duration: (v) => as(v, "duration") !== undefined,
  list: (v) => Array.isArray(v),
  array: (v) => Array.isArray(v),
  object: (v) => as(v, "object") !== undefined,
  link: (v) => as(v, "link") !== undefined,
  file: (v) => as(v, "file") !== undefined,
  regexp: (v) => as(v, "regexp") !== undefined,
  null: (v) => v === null,
};

function callMethod(v: Value, name: string, args: Args, ctx: EvalContext): Value {
  switch (name) {
    case "isEmpty":
      return isEmpty(v);
    case "isTruthy":
      return truthy(v);
    case "isType": {
      const type = display(args[0] ? evaluate(args[0], ctx) : null).toLowerCase();
      return Object.hasOwn(TYPE_TESTS, type) ? TYPE_TESTS[type](v) : false;
    }
    case "toString":
      return display(v);
  }
  if (v === null || v === undefined) return null;
  if (Array.isArray(v)) return listMethod(v, name, args, ctx);
  if (typeof v === "string") return textMethod(v, name, evalArgs(args, ctx), ctx);
  if (typeof v === "number") return numberMethod(v, name, evalArgs(args, ctx));
  const file = as(v, "file");
  if (file) return fileMethod(file, name, evalArgs(args, ctx), ctx);
  const link = as(v, "link");
  if (link) {
    const a = evalArgs(args, ctx);
    if (name === "asFile") return fileFrom(link, ctx);
    if (name === "linksTo") {
      const to = pathOfValue(a[0] ?? null, ctx.links);
      return link.path !== null && to !== null && ctx.links.linksFrom(link.path).has(to);
    }
    throw new ExprError(`link.${name}() is not a link function`);
  }
  const date = as(v, "date");
  if (date) {
    const a = evalArgs(args, ctx);
    switch (name) {
      case "date":
        return localMidnight(date.ms);
      case "format":
        return formatDatePattern(date.ms, display(a[0] ?? null));
      case "time": {
        const d = new Date(date.ms);
        return [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, "0")).join(":");
      }
      case "relative":
        return relativeTime(date.ms, clockOf(ctx));
    }
    throw new ExprError(`date.${name}() is not a date function`);
  }
  const regexp = as(v, "regexp");
  if (regexp) {
    if (name !== "matches") throw new ExprError(`regexp.${name}() is not a regular expression function`);
    const text = display(args[0] ? evaluate(args[0], ctx) : null);
    charge(ctx, text.length);
    const re = compileRegex(regexp.source, regexp.flags);
    re.lastIndex = 0;
    return re.test(text);
  }
  const object = as(v, "object");
  if (object) {
    if (name === "keys") return [...object.map.keys()];
    if (name === "values") return [...object.map.values()];
    throw new ExprError(`object.${name}() is not an object function`);
  }
  throw new ExprError(`.${name}() is not read on ${kindOf(v)}`);
}

function fileMethod(file: FileValue, name: string, a: Value[], ctx: EvalContext): Value {
  const note = file.note;
  switch (name) {
    case "inFolder": {
      if (typeof a[0] !== "string") throw new ExprError("inFolder needs a folder name");
      const folder = a[0]
        .replace(/^\/+|\/+$/g, "")
        .normalize("NFC")
        .toLowerCase();
      return (
        folder === "" ||
        note.path
          .normalize("NFC")
          .toLowerCase()
          .startsWith(folder + "/")
      );
    }
    case "hasLink": {
      const to = pathOfValue(a[0] ?? null, ctx.links);
      return to !== null && ctx.links.linksFrom(note.path).has(to);
    }
    case "hasProperty": {
      const fm = note.frontmatter;
      return !!fm && typeof fm === "object" && !Array.isArray(fm) && Object.hasOwn(fm, display(a[0] ?? null));
    }
    case "hasTag": {
      if (!note.tags) throw new ExprError("file.hasTag needs the file's tags, which are not known here");
      const tags = note.tags.map((t) => t.toLowerCase());
      return a.some((x) => {
        const want = display(x).replace(/^#/, "").toLowerCase();
        return tags.some((t) => t === want || t.startsWith(want + "/"));
      });
    }
    case "asLink":
      return linkFrom(file, a[0], ctx);
  }
  throw new ExprError(`file.${name}() is not a file function`);
}

function numberMethod(n: number, name: string, a: Value[]): Value {
  const places = (max: number, what: string) => {
    const p = a[0] ?? 0;
    if (typeof p !== "number" || !Number.isInteger(p) || p < 0 || p > max) {
      throw new ExprError(`${what}() needs a number of places`);
    }
    return p;
  };
  switch (name) {
    case "abs":
      return Math.abs(n);
    case "ceil":
      return Math.ceil(n);
    case "floor":
      return Math.floor(n);
    case "round": {
      const f = 10 ** places(15, "round");
      return Math.round(n * f) / f;
    }
    case "toFixed":
      return n.toFixed(places(20, "toFixed"));
  }
  throw new ExprError(`number.${name}() is not a number function`);
}

function sliceArgs(a: Value[], length: number): [number, number] {
  const at = (v: Value | undefined, fallback: number) => (typeof v === "number" && !Number.isNaN(v) ? v : fallback);
  return [at(a[0], 0), at(a[1], length)];
}

function replaceText(text: string, pattern: Value, replacement: string, ctx: EvalContext): string {
  charge(ctx, text.length);
  const regexp = as(pattern, "regexp");
  if (regexp) {
    const re = compileRegex(regexp.source, regexp.flags);
    const all = regexp.flags.includes("g");
    // Count what would be replaced first, so the result's size is known before it is built.
    const scan = new RegExp(re.source, re.flags.includes("g") ? re.flags : re.flags + "g");
    let matched = 0;
    let count = 0;
    for (let m = scan.exec(text); m; m = scan.exec(text)) {
      count++;
      matched += m[0].length;
      if (m[0].length === 0) scan.lastIndex++;
      if (!all) break;
      charge(ctx, 1);
    }
    build(ctx, text.length - matched + count * replacement.length, "text");
    re.lastIndex = 0;
    return text.replace(re, () => replacement);
  }
  const find = display(pattern);
  let count = 0;
  if (find === "") count = text.length + 1;
  else for (let i = text.indexOf(find); i >= 0; i = text.indexOf(find, i + find.length)) count++;
  build(ctx, text.length + count * (replacement.length - find.length), "text");
  return text.replaceAll(find, () => replacement);
}

function textMethod(t: string, name: string, a: Value[], ctx: EvalContext): Value {
  const texts = () => a.map((x) => display(x));
  switch (name) {
    case "contains":
      return t.includes(display(a[0] ?? null));
    case "containsAll":
      return texts().every((x) => t.includes(x));
    case "containsAny":
      return texts().some((x) => t.includes(x));
    case "endsWith":
      return t.endsWith(display(a[0] ?? null));
    case "startsWith":
      return t.startsWith(display(a[0] ?? null));
    case "lower":
      return t.toLowerCase();
    case "title":
      return t.replace(/(^|\s)(\S)/gu, (_, space: string, first: string) => space + first.toUpperCase());
    case "trim":
      return t.trim();
    case "reverse":
      return [...t].reverse().join("");
    case "repeat": {
      const n = a[0];
      if (typeof n !== "number" || !Number.isFinite(n) || n < 0) throw new ExprError("repeat() needs a count");
      build(ctx, t.length * Math.floor(n), "text");
      return t.repeat(n);
    }
    case "slice":
      return t.slice(...sliceArgs(a, t.length));
    case "replace":
      return replaceText(t, a[0] ?? null, display(a[1] ?? null), ctx);
    case "split": {
      charge(ctx, t.length);
      const limit = typeof a[1] === "number" && a[1] >= 0 ? Math.min(a[1], MAX_BUILT_ITEMS + 1) : MAX_BUILT_ITEMS + 1;
      const regexp = as(a[0] ?? null, "regexp");
      const parts = regexp
        ? t.split(compileRegex(regexp.source, regexp.flags), limit)
        : t.split(display(a[0] ?? null), limit);
      build(ctx, parts.length, "list");
      return parts;
    }
  }
  throw new ExprError(`text.${name}() is not a text function`);
}

function withLocals(ctx: EvalContext, locals: Record<string, Value>): EvalContext {
  const map = new Map(ctx.locals ?? []);
  for (const [k, v] of Object.entries(locals)) map.set(k, v);
  return { ...ctx, locals: map };
}

const isPrimitive = (v: Value) => v === null || typeof v !== "object";

function listMethod(list: Value[], name: string, args: Args, ctx: EvalContext): Value {
  const links = ctx.links;
  const has = (x: Value) => list.some((item) => valuesEqual(item, x, links));
  switch (name) {
    case "filter": {
      if (!args[0]) throw new ExprError("filter() needs a condition");
      charge(ctx, list.length);
      return list.filter((value, index) => truthy(evaluate(args[0], withLocals(ctx, { value, index }))));
    }
    case "map": {
      if (!args[0]) throw new ExprError("map() needs an expression");
      build(ctx, list.length, "list");
      return list.map((value, index) => evaluate(args[0], withLocals(ctx, { value, index })));
    }
    case "reduce": {
      if (!args[0]) throw new ExprError("reduce() needs an expression");
      let acc = args[1] ? evaluate(args[1], ctx) : null;
      list.forEach((value, index) => {
        acc = evaluate(args[0], withLocals(ctx, { value, index, acc }));
      });
      return acc;
    }
  }
  const a = evalArgs(args, ctx);
  switch (name) {
    case "contains":
      return has(a[0] ?? null);
    case "containsAll":
      return a.every(has);
    case "containsAny":
      return a.some(has);
    case "flat": {
      const out = list.flatMap((item) => (Array.isArray(item) ? item : [item]));
      build(ctx, out.length, "list");
      return out;
    }
    case "join": {
      const text = list.map(display).join(a.length > 0 ? display(a[0]) : ",");
      build(ctx, text.length, "text");
      return text;
    }
    case "reverse":
      return [...list].reverse();
    case "slice":
      return list.slice(...sliceArgs(a, list.length));
    case "sort":
      charge(ctx, list.length * Math.ceil(Math.log2(list.length + 1)));
      return [...list].sort(compareValues);
    case "mean": {
      const numbers = list.filter((v): v is number => typeof v === "number" && Number.isFinite(v));
      return numbers.length === 0 ? null : numbers.reduce((s, n) => s + n, 0) / numbers.length;
    }
    case "unique": {
      if (list.every(isPrimitive)) {
        charge(ctx, list.length);
        return [...new Set(list)];
      }
      charge(ctx, (list.length * (list.length - 1)) / 2);
      const out: Value[] = [];
      for (const item of list) if (!out.some((o) => valuesEqual(o, item, links))) out.push(item);
      return out;
    }
  }
  throw new ExprError(`list.${name}() is not a list function`);
}

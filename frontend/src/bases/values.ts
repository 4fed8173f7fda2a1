/**
 * The values of the Bases expression language and what every part of it shares about them: display
 * text, truthiness, emptiness, kinds for messages, the value order, and reading dates and durations
 * from text. Nothing and the primitives are plain JavaScript values, a list is an array, and the other
 * values are tagged records so a formula never holds code.
 */

/** One note as the Bases see it: a row of `list_base_notes` with its modification time in ms. */
export interface BaseNote {
  path: string;
  frontmatter: unknown;
  links?: string[];
  tags?: string[];
  mtime?: number;
}

interface ObjectValue {
  kind: "object";
  map: Map<string, Value>;
}
export interface DateValue {
  kind: "date";
  ms: number;
  time: boolean;
}
export interface DurationValue {
  kind: "duration";
  months: number;
  ms: number;
}
export interface FileValue {
  kind: "file";
  note: BaseNote;
  isThis: boolean;
}
export interface LinkValue {
  kind: "link";
  target: string;
  display: string | null;
  path: string | null;
}
interface RenderedValue {
  kind: "rendered";
  as: "html" | "image" | "icon";
  text: string;
}
interface RegexValue {
  kind: "regexp";
  source: string;
  flags: string;
}

/** A value of the language. */
export type Value =
  | null
  | boolean
  | number
  | string
  | Value[]
  | ObjectValue
  | DateValue
  | DurationValue
  | FileValue
  | LinkValue
  | RenderedValue
  | RegexValue;

/** A failure of reading or evaluating an expression; its message is shown to the user. */
export class ExprError extends Error {}
/** An evaluation that ran out of steps, work or time. */
export class TimeoutError extends ExprError {
  constructor() {
    super("it took too long to work out");
  }
}

type Tagged = Exclude<Value, null | boolean | number | string | Value[]>;
const isTagged = (v: Value): v is Tagged => typeof v === "object" && v !== null && !Array.isArray(v);
/** The tagged record of `kind`, or undefined for any other value. */
export function as<K extends Tagged["kind"]>(v: Value, kind: K): Extract<Tagged, { kind: K }> | undefined {
  return isTagged(v) && v.kind === kind ? (v as Extract<Tagged, { kind: K }>) : undefined;
}

/** How a value's kind is written in messages. */
export function kindOf(v: Value): string {
  if (v === null || v === undefined) return "nothing";
  if (Array.isArray(v)) return "a list";
  switch (typeof v) {
    case "string":
      return "text";
    case "number":
      return "a number";
    case "boolean":
      return "true or false";
  }
  switch (v.kind) {
    case "file":
      return "a file";
    case "link":
      return "a link";
    case "date":
      return "a date";
    case "duration":
      return "a duration";
    case "regexp":
      return "a regular expression";
    case "rendered":
      return "text";
    default:
      return "an object";
  }
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** A note's file name without a trailing `.md`. */
export function noteName(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  return name.toLowerCase().endsWith(".md") ? name.slice(0, -3) : name;
}

function formatDate(d: DateValue): string {
  const t = new Date(d.ms);
  const day = `${pad(t.getFullYear(), 4)}-${pad(t.getMonth() + 1)}-${pad(t.getDate())}`;
  return d.time ? `${day} ${pad(t.getHours())}:${pad(t.getMinutes())}` : day;
}

const units: [number, string][] = [
  [86_400_000, "day"],
  [3_600_000, "hour"],
  [60_000, "minute"],
  [1000, "second"],
];
const count = (n: number, unit: string) => `${n} ${unit}${n === 1 ? "" : "s"}`;

function formatDuration(d: DurationValue): string {
  if (d.ms === 0 && d.months !== 0) {
    return d.months % 12 === 0 ? count(d.months / 12, "year") : count(d.months, "month");
  }
  const size = Math.abs(d.ms);
  const [unit, name] = units.find(([u]) => size >= u) ?? units[units.length - 1];
  return count(Math.round((d.ms / unit) * 10) / 10, name);
}

/** The display text of a value. */
export function display(v: Value): string {
  if (v === null || v === undefined) return "";
  if (Array.isArray(v)) return v.map(display).join(", ");
  switch (typeof v) {
    case "string":
      return v;
    case "number":
      return Number.isFinite(v) ? String(v) : "";
    case "boolean":
      return v ? "true" : "false";
  }
  switch (v.kind) {
    case "object":
      return "";
    case "date":
      return formatDate(v);
    case "duration":
      return formatDuration(v);
    case "file":
      return noteName(v.note.path);
    case "link":
      return v.display ?? noteName(lastSegment(v.target));
    case "rendered":
      return v.as === "html" ? htmlToText(v.text) : v.text;
    case "regexp":
      return `/${v.source}/${v.flags}`;
  }
}

const lastSegment = (target: string) => target.slice(target.lastIndexOf("/") + 1);

/** Truthiness: nothing, false, 0, "" and NaN are false; everything else is true. */
export function truthy(v: Value): boolean {
  if (v === null || v === undefined || v === false || v === "") return false;
  if (typeof v === "number") return v !== 0 && !Number.isNaN(v);
  return true;
}

/** Emptiness: nothing, "", an empty list and an object without keys. */
export function isEmpty(v: Value): boolean {
  if (v === null || v === undefined || v === "") return true;
  if (Array.isArray(v)) return v.length === 0;
  const object = as(v, "object");
  return object !== undefined && object.map.size === 0;
}

function orderClass(v: Value): number {
  if (v === null || v === undefined || v === "") return 3;
  if (typeof v === "number" || typeof v === "boolean") return 0;
  if (as(v, "date")) return 1;
  return 2;
}

const collator = new Intl.Collator();

/** The value order used for sorting: numbers and booleans, dates, the rest by text, then empty values. */
export function compareValues(a: Value, b: Value): number {
  const ca = orderClass(a);
  const cb = orderClass(b);
  if (ca !== cb) return ca - cb;
  if (ca === 0) {
    const d = Number(a) - Number(b);
    return Number.isNaN(d) ? 0 : Math.sign(d);
  }
  if (ca === 1) return Math.sign((a as DateValue).ms - (b as DateValue).ms);
  if (ca === 3) return 0;
  return collator.compare(display(a), display(b));
}

/** Builds a date record from an instant. */
export const dateValue = (ms: number, time: boolean): DateValue => ({ kind: "date", ms, time });

const DATE_TEXT = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?(Z|[+-]\d{2}:?\d{2})?)?$/;

/** Reads a date from text, or answers undefined when the text is not one. */
export function parseDateText(text: string): DateValue | undefined {
  const m = DATE_TEXT.exec(text.trim());
  if (!m) return undefined;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return undefined;
  const hasTime = m[4] !== undefined;
  const [h, mi, s] = [Number(m[4] ?? 0), Number(m[5] ?? 0), Number(m[6] ?? 0)];
  if (h > 23 || mi > 59 || s > 59) return undefined;
  const fraction = m[7] ? Number(m[7].padEnd(3, "0")) : 0;
  if (m[8]) {
    const utc = new Date(Date.UTC(y, mo - 1, d, h, mi, s, fraction));
    if (utc.getUTCDate() !== d || utc.getUTCMonth() !== mo - 1) return undefined;
    let offset = 0;
    if (m[8] !== "Z") {
      const zone = m[8].replace(":", "");
      offset = (Number(zone.slice(1, 3)) * 60 + Number(zone.slice(3, 5))) * (zone[0] === "-" ? -1 : 1);
    }
    return dateValue(utc.getTime() - offset * 60_000, true);
  }
  const local = new Date(y, mo - 1, d, h, mi, s, fraction);
  if (local.getDate() !== d || local.getMonth() !== mo - 1) return undefined;
  return dateValue(local.getTime(), hasTime);
}

const UNITS: [string, number, number][] = [
  // name, months, ms
  ["y", 12, 0],
  ["year", 12, 0],
  ["years", 12, 0],
  ["M", 1, 0],
  ["month", 1, 0],
  ["months", 1, 0],
  ["d", 0, 86_400_000],
  ["day", 0, 86_400_000],
  ["days", 0, 86_400_000],
  ["w", 0, 604_800_000],
  ["week", 0, 604_800_000],
  ["weeks", 0, 604_800_000],
  ["h", 0, 3_600_000],
  ["hour", 0, 3_600_000],
  ["hours", 0, 3_600_000],
  ["m", 0, 60_000],
  ["minute", 0, 60_000],
  ["minutes", 0, 60_000],
  ["s", 0, 1000],
  ["second", 0, 1000],
  ["seconds", 0, 1000],
];

function unitOf(written: string): [number, number] | undefined {
  const exact = UNITS.find(([name]) => name === written);
  if (exact) return [exact[1], exact[2]];
  const lower = written.toLowerCase();
  const long = UNITS.find(([name]) => name.length > 1 && name === lower);
  return long ? [long[1], long[2]] : undefined;
}

/** Reads a duration such as "1M", "2 weeks" or "1d 4h" from text, or answers undefined. */
export function parseDurationText(text: string): DurationValue | undefined {
  const t = text.trim();
  if (t.length === 0 || t.length > 64) return undefined;
  const part = /(-?\d+(?:\.\d+)?) *([A-Za-z]+) */y;
  let months = 0;
  let ms = 0;
  let at = 0;
  while (at < t.length) {
    part.lastIndex = at;
    const m = part.exec(t);
    if (!m) return undefined;
    const unit = unitOf(m[2]);
    if (!unit) return undefined;
    months += Number(m[1]) * unit[0];
    ms += Number(m[1]) * unit[1];
    at = part.lastIndex;
  }
  return { kind: "duration", months, ms };
}

const ENTITIES: Record<string, string> = {
  "&nbsp;": " ",
  "&lt;": "<",
  "&gt;": ">",
  "&quot;": '"',
  "&#39;": "'",
  "&amp;": "&",
};

/** The text of an HTML fragment for display: comments, scripts and tags removed, a few entities decoded. */
export function htmlToText(html: string): string {
  let text = html;
  for (;;) {
    const start = text.indexOf("<!--");
    if (start < 0) break;
    const end = text.indexOf("-->", start + 4);
    if (end < 0) break;
    text = text.slice(0, start) + text.slice(end + 3);
  }
  for (const tag of ["script", "style", "template", "noscript"]) {
    const open = new RegExp(`<${tag}\\b[^>]*>`, "i");
    const close = new RegExp(`</${tag}\\s*>`, "i");
    for (;;) {
      const o = open.exec(text);
      if (!o) break;
      const rest = text.slice(o.index + o[0].length);
      const c = close.exec(rest);
      if (!c) {
        // An unclosed element stays as text; its tags go with the other tags below.
        break;
      }
      text = text.slice(0, o.index) + rest.slice(c.index + c[0].length);
    }
  }
  text = text.replace(/<\/?[A-Za-z!/][^>]*>/g, "");
  text = text.replace(/&nbsp;|&lt;|&gt;|&quot;|&#39;|&amp;/g, (e) => ENTITIES[e]);
  return text.replace(/\s+/g, " ").trim();
}

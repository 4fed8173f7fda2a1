// The reader of the small part of YAML the properties panel edits: one key per line with a text,
// number, date, checkbox or list value. Anything outside it fails with a reason, and the panel then
// shows the block as text and never rewrites it.
import type { Text } from "@codemirror/state";
import type { FrontmatterBlock } from "./frontmatter";
import type { Span } from "../tables/tableModel";

/** A property's value by kind. */
export type PropertyValue =
  | { kind: "text"; value: string }
  | { kind: "number"; value: number }
  | { kind: "checkbox"; value: boolean }
  | { kind: "date"; value: string }
  | { kind: "datetime"; value: string }
  | { kind: "list"; value: string[] };

/** One key of the block with the exact places of its text. */
export interface PropertyEntry {
  key: string;
  keySpan: Span;
  lineSpan: Span;
  valueSpan: Span;
  value: PropertyValue;
  raw: string;
  listStyle?: "block" | "flow";
  listIndent?: string;
}

/** Why a block is outside what the panel edits. */
type ParseFailure = "malformed" | "nested" | "unsupported-scalar" | "duplicate-key";

/** The reader's answer. */
export type ParseAnswer = { ok: true; entries: PropertyEntry[] } | { ok: false; reason: ParseFailure };

class Refusal {
  constructor(readonly reason: ParseFailure) {}
}
const refuse = (reason: ParseFailure): never => {
  throw new Refusal(reason);
};

/**
 * Reads a quoted text starting at `at` (a `"` or `'`). Answers the text and the index just after
 * the closing quote, or null when the quote is not closed on the line. Escapes the panel cannot
 * write back fail as unsupported.
 */
function readQuoted(line: string, at: number): { text: string; end: number } | null {
  const quote = line[at];
  let text = "";
  for (let i = at + 1; i < line.length; i++) {
    const c = line[i];
    if (quote === "'") {
      if (c !== "'") {
        text += c;
      } else if (line[i + 1] === "'") {
        text += "'";
        i++;
      } else {
        return { text, end: i + 1 };
      }
      continue;
    }
    if (c === '"') return { text, end: i + 1 };
    if (c !== "\\") {
      text += c;
      continue;
    }
    const next = line[++i];
    if (next === "n") text += "\n";
    else if (next === "t") text += "\t";
    else if (next === '"' || next === "\\" || next === "/") text += next;
    else refuse("unsupported-scalar");
  }
  return null;
}

/** The index where a comment starts (a `#` at the start or after white space), else the length. */
function commentStart(text: string, from = 0): number {
  for (let i = from; i < text.length; i++) {
    if (text[i] === "#" && (i === 0 || /\s/.test(text[i - 1]))) return i;
  }
  return text.length;
}

const jsonNumber = /^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?$/;
const dateOnly = /^\d{4}-\d{2}-\d{2}$/;
const dateTime = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[-+]\d{2}:?\d{2})?$/;
const unsupportedStart = /^[|>&*!%@`]/;

/** Reads a plain scalar (comment and trailing white space already removed). */
function readPlain(text: string): PropertyValue {
  if (text === "") return { kind: "text", value: "" };
  if (unsupportedStart.test(text)) refuse("unsupported-scalar");
  if (text.startsWith("{") || text.startsWith("[") || /^[-?](\s|$)/.test(text) || /: |:$/.test(text)) {
    refuse("nested");
  }
  if (text === "true" || text === "false") return { kind: "checkbox", value: text === "true" };
  if (jsonNumber.test(text) && Number.isFinite(Number(text))) return { kind: "number", value: Number(text) };
  if (dateOnly.test(text)) return { kind: "date", value: text };
  if (dateTime.test(text)) return { kind: "datetime", value: text };
  return { kind: "text", value: text };
}

/** Reads a list item: quoted (a comment may follow) or plain up to a comment. Answers its text. */
function readItem(text: string): string {
  if (text.startsWith('"') || text.startsWith("'")) {
    const quoted = readQuoted(text, 0) ?? refuse("malformed");
    const tail = text.slice(quoted.end);
    if (tail.slice(0, commentStart(tail)).trim() !== "") refuse("malformed");
    return quoted.text;
  }
  const plain = text.slice(0, commentStart(text)).trimEnd();
  const value = readPlain(plain);
  return value.kind === "text" ? value.value : plain;
}

/** Splits the inside of a flow list at the commas outside quotes. */
function flowItems(inner: string): string[] {
  const parts: string[] = [];
  let start = 0;
  for (let i = 0; i < inner.length; i++) {
    const c = inner[i];
    if (c === '"' || c === "'") {
      const quoted = readQuoted(inner, i) ?? refuse("malformed");
      i = quoted.end - 1;
    } else if (c === "[" || c === "{") refuse("malformed");
    else if (c === ",") {
      parts.push(inner.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(inner.slice(start));
  const trimmed = parts.map((p) => p.trim());
  if (trimmed.length === 1 && trimmed[0] === "") return [];
  if (trimmed.length > 1 && trimmed[trimmed.length - 1] === "") trimmed.pop();
  if (trimmed.includes("")) refuse("malformed");
  return trimmed.map(readItem);
}

/** Where the closing `]` of a flow list opened at `at` is, skipping quoted texts; −1 when there is none. */
function flowEnd(line: string, at: number): number {
  for (let i = at + 1; i < line.length; i++) {
    if (line[i] === '"' || line[i] === "'") i = (readQuoted(line, i) ?? refuse("malformed")).end - 1;
    else if (line[i] === "]") return i;
  }
  return -1;
}

interface Open extends PropertyEntry {
  hasItems: boolean;
}

function readKeyLine(line: string, from: number): Open {
  let key: string;
  let keySpan: Span;
  let colon: number;
  if (line[0] === '"' || line[0] === "'") {
    const quoted = readQuoted(line, 0) ?? refuse("malformed");
    const gap = line.slice(quoted.end).match(/^\s*:/) ?? refuse("malformed");
    key = quoted.text;
    keySpan = { from: from + 1, to: from + quoted.end - 1 };
    colon = quoted.end + gap[0].length - 1;
  } else {
    if (/^[[{&*!|>%@`?]/.test(line)) refuse("unsupported-scalar");
    const found = line.match(/:(\s|$)/);
    if (!found || found.index === undefined) return refuse("malformed");
    colon = found.index;
    key = line.slice(0, colon).trimEnd();
    keySpan = { from, to: from + key.length };
  }
  if (key === "") refuse("malformed");
  const after = colon + 1;
  const valueAt = after + (line.slice(after).match(/^\s*/)?.[0].length ?? 0);
  const rest = line.slice(valueAt);
  const lineSpan = { from, to: from + line.length };
  const entry = (value: PropertyValue, end: number, listStyle?: "flow"): Open => ({
    key,
    keySpan,
    lineSpan,
    valueSpan: { from: from + after, to: from + end },
    value,
    raw: line.slice(after, end),
    listStyle,
    hasItems: false,
  });
  if (rest === "") return entry({ kind: "text", value: "" }, line.length);
  if (rest.startsWith("#")) return entry({ kind: "text", value: "" }, after);
  if (rest.startsWith("[")) {
    const close = flowEnd(line, valueAt);
    if (close < 0) refuse("malformed");
    return entry({ kind: "list", value: flowItems(line.slice(valueAt + 1, close)) }, close + 1, "flow");
  }
  if (rest.startsWith("{")) refuse("nested");
  if (rest.startsWith('"') || rest.startsWith("'")) {
    const quoted = readQuoted(line, valueAt) ?? refuse("malformed");
    const tail = line.slice(quoted.end);
    if (tail.slice(0, commentStart(tail)).trim() !== "") refuse("malformed");
    return entry({ kind: "text", value: quoted.text }, quoted.end);
  }
  const plain = rest.slice(0, commentStart(rest)).trimEnd();
  return entry(readPlain(plain), valueAt + plain.length);
}

/** Reads the block's entries, or says why the block is outside what the panel edits. */
export function parseProperties(doc: Text, block: FrontmatterBlock): ParseAnswer {
  const entries: Open[] = [];
  const keys = new Set<string>();
  let current: Open | null = null;
  try {
    for (let n = block.openLine + 1; n < block.closeLine; n++) {
      const { text: full, from } = doc.line(n);
      const text = full.endsWith("\r") ? full.slice(0, -1) : full;
      if (text.trim() === "") continue;
      const indent = text.match(/^\s*/)![0];
      if (indent.includes("\t")) refuse("malformed");
      const body = text.slice(indent.length);
      if (body.startsWith("#")) continue;
      if (body === "-" || body.startsWith("- ")) {
        const open: Open = current ?? refuse("malformed");
        if (open.listStyle === "flow") refuse("malformed");
        if (!open.hasItems && !(open.value.kind === "text" && open.value.value === "")) refuse("malformed");
        if (open.hasItems && open.listIndent !== indent) refuse("nested");
        const itemText = body.slice(1).trimStart();
        const items: string[] = open.hasItems && open.value.kind === "list" ? open.value.value : [];
        open.value = { kind: "list", value: [...items, readItem(itemText)] };
        open.hasItems = true;
        open.listStyle = "block";
        open.listIndent = indent;
        open.lineSpan = { from: open.lineSpan.from, to: from + text.length };
        open.valueSpan = { from: open.valueSpan.from, to: from + text.length };
        continue;
      }
      if (indent !== "") refuse("nested");
      if (body === "..." || body === "---") refuse("malformed");
      current = readKeyLine(text, from);
      if (keys.has(current.key)) refuse("duplicate-key");
      keys.add(current.key);
      entries.push(current);
    }
  } catch (error) {
    if (error instanceof Refusal) return { ok: false, reason: error.reason };
    throw error;
  }
  return {
    ok: true,
    entries: entries.map(({ hasItems: _, ...entry }) => ({
      ...entry,
      raw: doc.sliceString(entry.valueSpan.from, entry.valueSpan.to),
    })),
  };
}

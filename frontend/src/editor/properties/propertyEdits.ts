// The writer: property values as YAML text, and the smallest changes to the frontmatter for each
// edit the panel makes. Texts a YAML reader would take as another type are written quoted.
import type { Text } from "@codemirror/state";
import type { FrontmatterBlock } from "./frontmatter";
import type { PropertyEntry, PropertyValue } from "./parseProperties";
import type { TableChange } from "../tables/tableEdits";

/** One change to the note's text. */
export type PropertyChange = TableChange;

const quoteTriggers = /[:#,[\]{}&*!|>%@`'"\n\r\t]/;
const otherType = [
  /^(true|false|yes|no|on|off|y|n|null|~)$/i,
  /^[-+]?(0|[0-9][0-9_]*)$/,
  /^[-+]?0(x[0-9a-f_]+|o[0-7_]+|b[01_]+)$/i,
  /^[-+]?(\.[0-9]+|[0-9][0-9_]*(\.[0-9_]*)?)(e[-+]?[0-9]+)?$/i,
  /^[-+]?\.(inf|nan)$/i,
  /^\d{4}-\d{1,2}-\d{1,2}([Tt ]|$)/,
];

/** Whether a text must be quoted to read back as the same text. */
function needsQuotes(text: string): boolean {
  if (text === "") return true;
  if (text.trim() !== text) return true;
  if (quoteTriggers.test(text) || /^[-?]/.test(text)) return true;
  return otherType.some((re) => re.test(text));
}

/** The text as YAML: as it is, or double-quoted with its escapes. */
export function writeText(text: string): string {
  if (!needsQuotes(text)) return text;
  const escaped = text
    .replace(/\r\n?/g, "\n")
    .replace(/\\/g, "\\\\")
    .replace(/"/g, '\\"')
    .replace(/\n/g, "\\n")
    .replace(/\t/g, "\\t");
  return `"${escaped}"`;
}

/** How a list is written when the entry does not say. */
interface ListLayout {
  listStyle?: "block" | "flow";
  listIndent?: string;
}

/** The text written after a key's colon for a value. */
function writeValue(value: PropertyValue, layout: ListLayout = {}): string {
  switch (value.kind) {
    case "checkbox":
      return ` ${value.value}`;
    case "number":
      return ` ${value.value}`;
    case "list": {
      if (value.value.length === 0) return " []";
      if (layout.listStyle === "block") {
        const indent = layout.listIndent ?? "  ";
        return "\n" + value.value.map((item) => `${indent}- ${writeText(item)}`).join("\n");
      }
      return ` [${value.value.map(writeText).join(", ")}]`;
    }
    case "date":
    case "datetime":
      return ` ${value.value === "" ? '""' : value.value}`;
    case "text":
      return ` ${writeText(value.value)}`;
  }
}

/** Writes a new value into an entry, in its list style and indentation; nothing when unchanged. */
export function setValue(entry: PropertyEntry, value: PropertyValue): PropertyChange[] {
  const text = writeValue(value, entry.listStyle ? entry : { listStyle: "flow" });
  if (text === entry.raw) return [];
  return [{ from: entry.valueSpan.from, to: entry.valueSpan.to, insert: text }];
}

/** Renames an entry's key; nothing when the trimmed name is empty or unchanged. */
export function renameKey(doc: Text, entry: PropertyEntry, name: string): PropertyChange[] {
  const key = name.trim();
  if (key === "" || key === entry.key) return [];
  const before = doc.sliceString(entry.keySpan.from - 1, entry.keySpan.from);
  const quoted = entry.keySpan.from > entry.lineSpan.from && (before === '"' || before === "'");
  const from = quoted ? entry.keySpan.from - 1 : entry.keySpan.from;
  const to = quoted ? entry.keySpan.to + 1 : entry.keySpan.to;
  return [{ from, to, insert: writeText(key) }];
}

/** Removes an entry's lines with the line break after them. */
export function removeEntry(doc: Text, entry: PropertyEntry): PropertyChange[] {
  return [{ from: entry.lineSpan.from, to: Math.min(entry.lineSpan.to + 1, doc.length), insert: "" }];
}

/** Adds an entry after the last one, creating the block when the note has none. */
export function addEntry(
  block: FrontmatterBlock | null,
  entries: PropertyEntry[],
  key: string,
  value: PropertyValue,
): PropertyChange[] {
  const line = `${writeText(key)}:${writeValue(value)}`;
  if (!block) return [{ from: 0, to: 0, insert: `---\n${line}\n---\n` }];
  const last = entries[entries.length - 1];
  if (last) return [{ from: last.lineSpan.to, to: last.lineSpan.to, insert: `\n${line}` }];
  const closing = block.contentTo === block.contentFrom ? block.contentFrom : block.contentTo + 1;
  return [{ from: closing, to: closing, insert: `${line}\n` }];
}

/** The key for a new property: "property", else "property 2" … "property 999", else a time stamp. */
export function newPropertyKey(taken: Iterable<string>, now = Date.now()): string {
  const keys = new Set(taken);
  if (!keys.has("property")) return "property";
  for (let n = 2; n <= 999; n++) if (!keys.has(`property ${n}`)) return `property ${n}`;
  return `property ${now}`;
}

/**
 * Callouts: a quote whose first line starts with `[!type]` is drawn as a callout of one of five
 * kinds, its marker shown as the kind's icon (and the type's name when there is no title) while
 * the first line is not active.
 */
import { syntaxTree } from "@codemirror/language";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import { ElementWidget, element } from "./elementWidget";
import type { Range } from "@codemirror/state";
import { linesActive } from "./activeText";
import { decorationPlugin, textViewOrSelectionChanged, type Span } from "./decorationPlugin";
import { frontmatterEnd } from "./frontmatterBlock";
import { LineClassSet } from "./lineClassSet";
import { strokeIcon } from "./foldChevrons";

/** The callout kinds. */
type CalloutKind = "note" | "tip" | "warning" | "danger" | "quote";

const KIND_TYPES: Record<CalloutKind, string[]> = {
  note: ["note", "info", "abstract", "summary", "tldr", "todo", "example"],
  tip: ["tip", "hint", "important", "success", "check", "done"],
  warning: ["warning", "caution", "attention", "question", "help", "faq"],
  danger: ["danger", "error", "bug", "failure", "fail", "missing"],
  quote: ["quote", "cite"],
};

const ICONS: Record<CalloutKind, string> = {
  note: "M12 3a9 9 0 100 18 9 9 0 000-18zm0 5v1m0 3v5",
  tip: "M9 18h6m-5 3h4M12 3a6 6 0 00-3 11v2h6v-2a6 6 0 00-3-11z",
  warning: "M12 4L2 20h20L12 4zm0 6v5m0 3v.5",
  danger: "M8 3h8l5 5v8l-5 5H8l-5-5V8l5-5zm4 5v6m0 3v.5",
  quote: "M7 15c-2 0-3-1.3-3-3s1.3-3 3-3 3 1.3 3 3c0 3-2 5-4 6m10-3c-2 0-3-1.3-3-3s1.3-3 3-3 3 1.3 3 3c0 3-2 5-4 6",
};

/** The kind a callout type maps to (compared in lower case; anything else is a note). */
export function calloutKind(type: string): CalloutKind {
  const lower = type.toLowerCase();
  for (const kind of Object.keys(KIND_TYPES) as CalloutKind[]) if (KIND_TYPES[kind].includes(lower)) return kind;
  return "note";
}

/** A callout's first line, read: offsets within the line of `[!`, of the marker's end and of the title. */
export interface CalloutMarker {
  from: number;
  markerTo: number;
  titleFrom: number;
  type: string;
  title: string;
}

const MARKER = /^( *> *)(\[!([\p{L}\p{N}_-]+)\])[+-]?( *)(.*)$/u;

/** Reads a line as a callout's first line, or null. */
export function calloutMarker(line: string): CalloutMarker | null {
  const m = MARKER.exec(line);
  if (!m) return null;
  const from = m[1].length;
  const markerTo = from + m[2].length;
  const title = m[5];
  return { from, markerTo, titleFrom: title ? line.length - title.length : line.length, type: m[3], title };
}

const calloutIcon = (kind: CalloutKind, label: string) =>
  new ElementWidget(`callout:${kind}:${label}`, () => {
    const wrap = element("span", "");
    wrap.appendChild(element("span", "cm-callout-icon")).appendChild(strokeIcon(ICONS[kind], 2, 16));
    if (label) wrap.appendChild(element("span", "cm-callout-label", label));
    return wrap;
  });

const capitalised = (type: string) => type.charAt(0).toUpperCase() + type.slice(1).toLowerCase();

function build(view: EditorView, ranges: readonly Span[]): DecorationSet {
  const { state } = view;
  const { doc } = state;
  const skip = frontmatterEnd(state);
  const set = new LineClassSet();
  const icons: Range<Decoration>[] = [];
  const seen = new Set<number>();
  for (const { from, to } of ranges) {
    syntaxTree(state).iterate({
      from,
      to,
      enter(node) {
        if (node.name != "Blockquote" || node.from < skip) return undefined;
        if (seen.has(node.from)) return false;
        seen.add(node.from);
        const first = doc.lineAt(node.from);
        const marker = calloutMarker(first.text);
        if (!marker) return undefined;
        const kind = calloutKind(marker.type);
        const last = doc.lineAt(node.to).number;
        for (let n = first.number; n <= last; n++) set.add(doc.line(n).from, "cm-callout", { "data-callout": kind });
        set.add(first.from, "cm-callout-title");
        if (!linesActive(state, first.from, first.from)) {
          const widget = calloutIcon(kind, marker.title ? "" : capitalised(marker.type));
          icons.push(Decoration.replace({ widget }).range(first.from + marker.from, first.from + marker.titleFrom));
        }
        return false;
      },
    });
  }
  return Decoration.set([...set.ranges(), ...icons], true);
}

/** The callouts' line classes and icons. */
export const callouts = decorationPlugin(build, textViewOrSelectionChanged);

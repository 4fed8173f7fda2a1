/**
 * Folding in the note editor: which lines fold, the chevron before each foldable line, and the
 * placeholder a folded range shows.
 */
import { RangeSetBuilder, type EditorState, type Extension, type Line } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { ElementWidget, element } from "./elementWidget";
import { decorationPlugin, textOrViewChanged, type Span } from "./decorationPlugin";
import { codeFolding, foldEffect, foldable, foldedRanges, syntaxTree, unfoldEffect } from "@codemirror/language";

const FOLDING_NODES = /^(ATXHeading[1-6]|SetextHeading[12]|ListItem|Blockquote|FencedCode|CodeBlock)$/;

/**
 * The range folding `line` would hide, or null when the line does not fold: the first node met
 * walking out from the innermost node ending at the line's end (through nodes starting on the
 * line) must be a heading, a list item, a quote or a code block, and not a table.
 */
export function foldableRange(state: EditorState, line: Line): { from: number; to: number } | null {
  for (
    let node: ReturnType<typeof syntaxTree>["topNode"] | null = syntaxTree(state).resolveInner(line.to, -1);
    node && node.from >= line.from;
    node = node.parent
  ) {
    if (node.name == "Table") return null;
    if (FOLDING_NODES.test(node.name)) return foldable(state, line.from, line.to);
  }
  return null;
}

const SVG = "http://www.w3.org/2000/svg";

/** A 24 × 24 icon stroked in the current colour, as the chevrons and callouts draw them. */
export function strokeIcon(path: string, width: number, size?: number): SVGSVGElement {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  if (size) {
    svg.setAttribute("width", String(size));
    svg.setAttribute("height", String(size));
  }
  svg.setAttribute("fill", "none");
  svg.setAttribute("stroke", "currentColor");
  svg.setAttribute("stroke-width", String(width));
  svg.setAttribute("stroke-linecap", "round");
  svg.setAttribute("stroke-linejoin", "round");
  svg.setAttribute("aria-hidden", "true");
  const p = document.createElementNS(SVG, "path");
  p.setAttribute("d", path);
  svg.appendChild(p);
  return svg;
}

/** The chevron's strokes, pointing down before an open line and right before a folded one. */
export const CHEVRON_PATHS = { open: "M5 9l7 7 7-7", folded: "M9 5l7 7-7 7" };

// The theme draws the chevron as a mask over the span, so that a note's many foldable lines do not
// each lay out an icon of their own.
const chevron = (folded: boolean) =>
  new ElementWidget(
    `chevron:${folded}`,
    () => {
      const span = element("span", "cm-foldChevron");
      span.dataset.folded = String(folded);
      span.setAttribute("aria-hidden", "true");
      return span;
    },
    true,
  );

const foldedOn = (state: EditorState, line: Line) => {
  const starts: { from: number; to: number }[] = [];
  foldedRanges(state).between(line.from, line.to, (from, to) => {
    if (from >= line.from && from <= line.to) starts.push({ from, to });
  });
  return starts;
};

function chevrons(view: EditorView, ranges: readonly Span[]): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  const { state } = view;
  for (const { from, to } of ranges) {
    for (let pos = from; pos <= to;) {
      const line = state.doc.lineAt(pos);
      if (line.length && foldableRange(state, line)) {
        const folded = foldedOn(state, line).length > 0;
        builder.add(line.from, line.from, Decoration.widget({ widget: chevron(folded), side: -1 }));
      }
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

const foldsChanged = (update: ViewUpdate) =>
  update.transactions.some((tr) => tr.effects.some((e) => e.is(foldEffect) || e.is(unfoldEffect)));

/** The chevrons before foldable lines; a mouse-down on one folds or unfolds its line. */
export const foldChevrons = decorationPlugin(
  chevrons,
  (u) => textOrViewChanged(u) || foldsChanged(u),
  {
    mousedown(event, view) {
      const target = (event.target as Element).closest?.(".cm-foldChevron");
      if (!target) return false;
      event.preventDefault();
      const line = view.state.doc.lineAt(view.posAtDOM(target));
      const folded = foldedOn(view.state, line);
      if (folded.length) {
        view.dispatch({ effects: folded.map((r) => unfoldEffect.of(r)) });
      } else {
        const range = foldableRange(view.state, line);
        if (range) view.dispatch({ effects: foldEffect.of(range) });
      }
      return true;
    },
  },
  // Whether a line folds depends on the lines after it, past its own block.
  () => true,
);

/** Code folding with the note's placeholder, a pill that unfolds when clicked. */
export const noteFolding: Extension = codeFolding({
  placeholderDOM(_view, onclick) {
    const span = document.createElement("span");
    span.className = "cm-foldPlaceholder";
    span.textContent = "…";
    span.title = "Click to unfold";
    span.setAttribute("aria-label", "Folded. Click to unfold");
    // Unfolds on the press, not the click: pressing into an unfocused editor redraws the line under
    // the new cursor, and the release would then land on a new pill and never make a click.
    span.onmousedown = (event) => {
      event.preventDefault();
      onclick(event);
    };
    return span;
  },
});

// The frontmatter block's lines while it shows as text: every line marked, the fences apart, and
// in the plain source display the fences hidden while no selection touches the block.
import { Prec, RangeSetBuilder, StateField, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import { frontmatterView } from "./propertiesMode";
import { findFrontmatterBlock, type FrontmatterBlock } from "./frontmatter";
import { frontmatterBlock } from "../frontmatterBlock";

/** The note's frontmatter block, read again on every change of the text. */
const frontmatterBlockField = StateField.define<FrontmatterBlock | null>({
  create: (state) => findFrontmatterBlock(state.doc),
  update: (block, tr) => (tr.docChanged ? findFrontmatterBlock(tr.state.doc) : block),
});

const line = Decoration.line({ class: "cm-frontmatter" });
const fence = Decoration.line({ class: "cm-frontmatter cm-frontmatter-fence" });
const hidden = Decoration.replace({});

function lineDecorations(state: EditorState): DecorationSet {
  const { block, display } = frontmatterView(state);
  const builder = new RangeSetBuilder<Decoration>();
  if (!block || (display !== "source" && display !== "invalid")) return builder.finish();
  const touched = state.selection.ranges.some((r) => r.to >= block.from && r.from <= block.to);
  const hideFences = display === "source" && block.closeLine > 2 && !touched;
  for (let n = block.openLine; n <= block.closeLine; n++) {
    const { from, to } = state.doc.line(n);
    const isFence = n === block.openLine || n === block.closeLine;
    builder.add(from, from, isFence ? fence : line);
    if (isFence && hideFences && to > from) builder.add(from, to, hidden);
  }
  return builder.finish();
}

/** The frontmatter block field and its line decorations. */
// Made once: a theme made per editor adds its rules to the page's style sheet at every opening,
// which restyles the whole page.
const frontmatterTheme = EditorView.baseTheme({
  ".cm-frontmatter": {
    fontFamily: "var(--font-mono)",
    fontSize: "var(--fs-sm)",
    color: "var(--text-secondary)",
    background: "var(--bg-subtle)",
    lineHeight: "1.5",
  },
  ".cm-frontmatter-fence": { color: "var(--text-tertiary)" },
});

export function frontmatterLines(): Extension {
  return [
    frontmatterBlockField,
    // Low precedence: a bound given by the editor's extra extensions goes first.
    Prec.low(frontmatterBlock.of((state) => state.field(frontmatterBlockField, false) ?? null)),
    StateField.define<DecorationSet>({
      create: lineDecorations,
      update: (value, tr) => (tr.docChanged || tr.selection || tr.reconfigured ? lineDecorations(tr.state) : value),
      provide: (f) => EditorView.decorations.from(f),
    }),
    frontmatterTheme,
  ];
}

// The properties display mode (a facet the header sets in its compartment) and the display it
// gives a state: the panel, folded, the block as text, or the block as text under a banner.
import { Facet, type EditorState } from "@codemirror/state";
import { findFrontmatterBlock, type FrontmatterBlock } from "./frontmatter";
import { parseProperties, type ParseAnswer } from "./parseProperties";

/** How the store wants properties shown; an editor without the header has `source`. */
export type PropertiesMode = "visible" | "hidden" | "source";

/** The display mode facet; the first value given wins, `source` when none is. */
export const propertiesMode = Facet.define<PropertiesMode, PropertiesMode>({
  combine: (values) => values[0] ?? "source",
});

/** What the top of the note shows. */
type PropertiesDisplay = "source" | "invalid" | "collapsed" | "panel";

/** The block, its parse and the display they give. */
export interface FrontmatterView {
  block: FrontmatterBlock | null;
  parse: ParseAnswer | null;
  display: PropertiesDisplay;
}

/** Reads the state's frontmatter and decides its display. */
export function frontmatterView(state: EditorState): FrontmatterView {
  const block = findFrontmatterBlock(state.doc);
  const mode = state.facet(propertiesMode);
  const parse = block ? parseProperties(state.doc, block) : null;
  const inside = !!block && state.selection.ranges.some((r) => r.from > block.from && r.to < block.to);
  let display: PropertiesDisplay;
  if (!block || mode === "source" || inside) display = "source";
  else if (!parse?.ok) display = "invalid";
  else display = mode === "hidden" ? "collapsed" : "panel";
  return { block, parse, display };
}

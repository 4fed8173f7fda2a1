/**
 * Where the note's frontmatter block lies. The live preview leaves the block's text alone and
 * the state factory puts the first cursor after it; the properties module provides the real
 * bounds, and without it a note has no block.
 */
import { Facet, type EditorState } from "@codemirror/state";

/** The frontmatter block's span: from its opening line's start to its closing line's end. */
export type FrontmatterSpan = { from: number; to: number } | null;

/** A function giving the frontmatter block's span in a state, or null when there is none. */
export const frontmatterBlock = Facet.define<
  (state: EditorState) => FrontmatterSpan,
  (state: EditorState) => FrontmatterSpan
>({
  combine: (values) => values[0] ?? (() => null),
});

/** The offset before which the live preview leaves the text alone: the block's end, or 0. */
export const frontmatterEnd = (state: EditorState): number => state.facet(frontmatterBlock)(state)?.to ?? 0;

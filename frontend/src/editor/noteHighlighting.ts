/**
 * The note's syntax highlighting: the classes of a highlight style over the text on screen.
 *
 * Each block on screen is highlighted from its own subtree, so an update costs what the screen
 * holds. Highlighting from the note's root walks every block before the screen first, once for
 * each piece the block widgets (tables) cut the screen into: tens of milliseconds a key in a long
 * note. The marks are the same, as no highlight rule of the note's syntax looks above a block.
 */
import { Facet, Prec, RangeSetBuilder, type Extension } from "@codemirror/state";
import { syntaxTree, type HighlightStyle } from "@codemirror/language";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { highlightTree, type Highlighter } from "@lezer/highlight";
import type { Tree } from "@lezer/common";

/** The note's highlighter, for code highlighted on its own (fenced blocks). */
export const noteHighlighter = Facet.define<Highlighter, Highlighter | null>({
  combine: (values) => values[0] ?? null,
});

const marks = new Map<string, Decoration>();
/** The mark of a highlight class, one per class. */
export const markOf = (cls: string) => {
  let mark = marks.get(cls);
  if (!mark) marks.set(cls, (mark = Decoration.mark({ class: cls })));
  return mark;
};

function highlighted(view: EditorView, tree: Tree, highlighter: Highlighter): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, to } of view.visibleRanges) {
    for (let block = tree.topNode.childAfter(from); block && block.from < to; block = block.nextSibling) {
      const start = Math.max(from, block.from);
      const end = Math.min(to, block.to);
      const sub = block.tree;
      if (sub && sub.length == block.to - block.from) {
        const offset = block.from;
        const put = (a: number, b: number, cls: string) => builder.add(a + offset, b + offset, markOf(cls));
        highlightTree(sub, highlighter, put, start - offset, end - offset);
      } else {
        highlightTree(tree, highlighter, (a, b, cls) => builder.add(a, b, markOf(cls)), start, end);
      }
    }
  }
  return builder.finish();
}

class NoteHighlighter {
  decorations: DecorationSet;
  private tree: Tree;
  private decoratedTo: number;

  constructor(view: EditorView) {
    this.tree = syntaxTree(view.state);
    this.decorations = this.build(view);
    this.decoratedTo = view.viewport.to;
  }

  private build(view: EditorView): DecorationSet {
    const highlighter = view.state.facet(noteHighlighter);
    return highlighter && this.tree.length ? highlighted(view, this.tree, highlighter) : Decoration.none;
  }

  update(update: ViewUpdate) {
    const tree = syntaxTree(update.state);
    const styleChanged = update.state.facet(noteHighlighter) != update.startState.facet(noteHighlighter);
    const { viewport } = update.view;
    const decoratedTo = update.changes.mapPos(this.decoratedTo, 1);
    // A tree cut short of the screen keeps the marks it had until the parse catches up.
    if (tree.length < viewport.to && !styleChanged && tree.type == this.tree.type && decoratedTo >= viewport.to) {
      this.decorations = this.decorations.map(update.changes);
      this.decoratedTo = decoratedTo;
    } else if (tree != this.tree || update.viewportChanged || styleChanged) {
      this.tree = tree;
      this.decorations = this.build(update.view);
      this.decoratedTo = viewport.to;
    }
  }
}

const highlighting = Prec.high(ViewPlugin.fromClass(NoteHighlighter, { decorations: (v) => v.decorations }));

/** Highlights the note with `style`. */
export function noteHighlighting(style: HighlightStyle): Extension {
  return [style.module ? EditorView.styleModule.of(style.module) : [], noteHighlighter.of(style), highlighting];
}

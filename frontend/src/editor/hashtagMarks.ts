/** Every visible `Hashtag` gets the mark `cm-hashtag` (tags in code are not parsed as tags). */
import { syntaxTree } from "@codemirror/language";
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from "@codemirror/view";
import { RangeSetBuilder } from "@codemirror/state";

const tagMark = Decoration.mark({ class: "cm-hashtag" });

function tags(view: EditorView): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, to } of view.visibleRanges) {
    syntaxTree(view.state).iterate({
      from,
      to,
      enter(node) {
        if (node.name == "Hashtag") builder.add(node.from, node.to, tagMark);
      },
    });
  }
  return builder.finish();
}

/** The hashtag marks. */
export const hashtagMarks = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = tags(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged || syntaxTree(update.startState) != syntaxTree(update.state)) {
        this.decorations = tags(update.view);
      }
    }
  },
  { decorations: (v) => v.decorations },
);

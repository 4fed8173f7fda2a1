/** Every visible `Hashtag` gets the mark `cm-hashtag` (tags in code are not parsed as tags). */
import { decorationPlugin, textOrViewChanged, type Span } from "./decorationPlugin";
import { syntaxTree } from "@codemirror/language";
import { Decoration, type DecorationSet, type EditorView } from "@codemirror/view";
import { RangeSetBuilder } from "@codemirror/state";

const tagMark = Decoration.mark({ class: "cm-hashtag" });

function tags(view: EditorView, ranges: readonly Span[]): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, to } of ranges) {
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
export const hashtagMarks = decorationPlugin(tags, textOrViewChanged);

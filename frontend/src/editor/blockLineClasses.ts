/**
 * Line classes of blocks: every line of a quote gets `cm-blockquote`; every line of a code block
 * `cm-codeblock`, its first also `cm-codeblock-open` and its last `cm-codeblock-close`; the first
 * line of a rule `cm-hr`. Over the visible ranges, outside the frontmatter block.
 */
import { decorationPlugin, textOrViewChanged, type Span } from "./decorationPlugin";
import { syntaxTree } from "@codemirror/language";
import { type DecorationSet, type EditorView } from "@codemirror/view";
import { frontmatterEnd } from "./frontmatterBlock";
import { LineClassSet } from "./lineClassSet";

function lineClasses(view: EditorView, ranges: readonly Span[]): DecorationSet {
  const { state } = view;
  const { doc } = state;
  const skip = frontmatterEnd(state);
  const set = new LineClassSet();
  const tree = syntaxTree(state);
  for (const { from, to } of ranges) {
    const eachLine = (a: number, b: number, fn: (lineFrom: number, first: boolean, last: boolean) => void) => {
      const first = doc.lineAt(a).number;
      const last = doc.lineAt(b).number;
      for (let n = Math.max(first, doc.lineAt(from).number); n <= Math.min(last, doc.lineAt(to).number); n++) {
        fn(doc.line(n).from, n == first, n == last);
      }
    };
    tree.iterate({
      from,
      to,
      enter(node) {
        if (node.to <= skip) return false;
        if (node.name == "Blockquote") eachLine(node.from, node.to, (line) => set.add(line, "cm-blockquote"));
        else if (node.name == "FencedCode" || node.name == "CodeBlock") {
          eachLine(node.from, node.to, (line, first, last) => {
            set.add(line, "cm-codeblock");
            if (first) set.add(line, "cm-codeblock-open");
            if (last) set.add(line, "cm-codeblock-close");
          });
          return false;
        } else if (node.name == "HorizontalRule") {
          const line = doc.lineAt(node.from);
          if (line.from >= from && line.from <= to) set.add(line.from, "cm-hr");
          return false;
        }
        return undefined;
      },
    });
  }
  return set.finish();
}

/** The block line classes. */
export const blockLineClasses = decorationPlugin(lineClasses, textOrViewChanged);

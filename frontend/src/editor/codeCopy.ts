/**
 * A "Copy" button at the end of the opening line of each fenced code block (other than those
 * that render as HTML or a diagram, and those with blank code) that puts the code on the
 * clipboard and says "Copied" for 1.2 s.
 */
import { decorationPlugin, textOrViewChanged, type Span } from "./decorationPlugin";
import { syntaxTree } from "@codemirror/language";
import { Decoration, type DecorationSet, type EditorView } from "@codemirror/view";
import { ElementWidget, element } from "./elementWidget";
import { RangeSetBuilder, type EditorState } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";
import { fenceWord } from "./fenceLanguages";
import { RENDERED_FENCE_WORDS } from "./hiddenMarks";

const COPIED_FOR_MS = 1200;

/** The code text of a fenced block: its lines between the fences. */
export function fencedCodeText(state: EditorState, node: SyntaxNode): string {
  const text = node.getChild("CodeText");
  return text ? state.doc.sliceString(text.from, text.to) : "";
}

const copyButton = (code: string) =>
  new ElementWidget(`copy:${code}`, () => {
    const button = element("button", "cm-fence-copy", "Copy");
    button.type = "button";
    button.setAttribute("aria-label", "Copy code");
    let timer: ReturnType<typeof setTimeout> | null = null;
    button.addEventListener("mousedown", (event) => {
      event.preventDefault();
      navigator.clipboard.writeText(code).then(
        () => {
          button.textContent = "Copied";
          if (timer) clearTimeout(timer);
          timer = setTimeout(() => (button.textContent = "Copy"), COPIED_FOR_MS);
        },
        () => undefined,
      );
    });
    return button;
  });

function buttons(view: EditorView, ranges: readonly Span[]): DecorationSet {
  const { state } = view;
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, to } of ranges) {
    syntaxTree(state).iterate({
      from,
      to,
      enter(ref) {
        if (ref.name != "FencedCode") return undefined;
        const node = ref.node;
        const info = node.getChild("CodeInfo");
        const word = info ? fenceWord(state.doc.sliceString(info.from, info.to)) : "";
        const code = fencedCodeText(state, node);
        if (RENDERED_FENCE_WORDS.has(word) || !code.trim()) return false;
        const open = state.doc.lineAt(node.from);
        builder.add(open.to, open.to, Decoration.widget({ widget: copyButton(code), side: 1 }));
        return false;
      },
    });
  }
  return builder.finish();
}

/** The code copy buttons. */
export const codeCopyButtons = decorationPlugin(buttons, textOrViewChanged);

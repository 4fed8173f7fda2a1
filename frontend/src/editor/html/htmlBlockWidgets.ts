// HTML blocks, fenced `html` blocks and fenced diagrams as block widgets of the live preview.
import type { Extension } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";
import type { EditorState } from "@codemirror/state";
import { blockWidgetSources } from "../blockWidgets";
import { fenceWord } from "../fenceLanguages";
import { assetResolver } from "../hiddenMarks";
import { HtmlWidget } from "./htmlWidget";
import { DiagramWidget } from "./diagramWidget";
import { htmlTheme } from "./htmlTheme";

const HTML_WORDS = new Set(["html", "htm"]);
const DIAGRAM_WORDS = new Set(["mermaid", "mmd"]);

const text = (state: EditorState, node: SyntaxNode | null) => (node ? state.sliceDoc(node.from, node.to) : "");

/** The fence word of a fenced block that renders instead of showing code, or null. */
function renderedFenceWord(node: SyntaxNode, state: EditorState): "html" | "diagram" | null {
  const word = fenceWord(text(state, node.getChild("CodeInfo")));
  return HTML_WORDS.has(word) ? "html" : DIAGRAM_WORDS.has(word) ? "diagram" : null;
}

/** The HTML and diagram widgets, with their look. */
export const htmlBlockWidgets: Extension = [
  blockWidgetSources.of({
    nodes: ["HTMLBlock"],
    widget: (node, state) => new HtmlWidget(text(state, node), state.facet(assetResolver)),
  }),
  blockWidgetSources.of({
    nodes: ["FencedCode"],
    widget: (node, state) => {
      const kind = renderedFenceWord(node, state);
      const code = text(state, node.getChild("CodeText"));
      if (!kind || !code.trim()) return null;
      return kind === "html" ? new HtmlWidget(code, state.facet(assetResolver)) : new DiagramWidget(code);
    },
  }),
  htmlTheme,
];

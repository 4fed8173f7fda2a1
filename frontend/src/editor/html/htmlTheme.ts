import { EditorView } from "@codemirror/view";

/**
 * The look of the HTML and diagram widgets in the editor. Their spacing is padding, not margin:
 * the editor measures a widget's height without its margins, and a mismatch puts clicks and
 * ArrowUp/ArrowDown below the widget on the wrong line.
 */
export const htmlTheme = EditorView.baseTheme({
  ".cm-md-html": { padding: "var(--sp-3) 0", contain: "paint" },
  ".cm-md-html:empty": { display: "none" },
  ".cm-md-html img": { maxWidth: "100%", height: "auto", borderRadius: "var(--radius-sm)" },
  ".cm-md-html > :first-child": { marginTop: "0" },
  ".cm-md-html > :last-child": { marginBottom: "0" },
  ".cm-md-mermaid": {
    display: "block",
    textAlign: "center",
    padding: "var(--sp-3) 0",
    overflowX: "auto",
    contain: "paint",
  },
  ".cm-md-mermaid svg": { maxWidth: "100%", height: "auto", transition: "opacity var(--t-fast)" },
  ".cm-md-mermaid[data-pending] svg": { opacity: "0.6" },
  ".cm-md-mermaid-placeholder": { fontSize: "var(--fs-sm)", color: "var(--text-tertiary)" },
  ".cm-md-mermaid-error": {
    fontSize: "var(--fs-xs)",
    color: "var(--text-tertiary)",
    textAlign: "left",
    borderLeft: "3px solid var(--border-strong)",
    padding: "var(--sp-1) var(--sp-2)",
    margin: "var(--sp-1) 0",
  },
  ".cm-md-mermaid-error:empty": { display: "none" },
});

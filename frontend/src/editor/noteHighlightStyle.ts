/** The note editor's highlight style: how each syntax tag looks, in the design tokens' colours. */
import { HighlightStyle } from "@codemirror/language";
import { tags as t } from "@lezer/highlight";
import { hashtagTag, highlightMarkTag } from "./markdownSyntax";

const display = "var(--font-display)";
const heading = { fontFamily: display, color: "var(--text-heading)" };

/** The note highlight style. */
export const noteHighlightStyle = HighlightStyle.define([
  { tag: t.heading1, ...heading, fontSize: "1.75em", fontWeight: "700", lineHeight: "var(--lh-tight)" },
  { tag: t.heading2, ...heading, fontSize: "1.35em", fontWeight: "700", lineHeight: "var(--lh-tight)" },
  { tag: t.heading3, ...heading, fontSize: "1.12em", fontWeight: "650" },
  { tag: [t.heading4, t.heading5, t.heading6], ...heading, fontWeight: "650" },
  { tag: t.strong, fontWeight: "700", color: "var(--text-primary)" },
  { tag: t.emphasis, fontStyle: "italic", color: "var(--text-primary)" },
  { tag: t.strikethrough, textDecoration: "line-through", color: "var(--text-tertiary)" },
  { tag: [t.link, t.url], color: "var(--link)", textDecoration: "underline", textUnderlineOffset: "2px" },
  // Styled by the note theme's `.cm-code`: inline code is a small box, but inside a code block every
  // token of the code is tagged so, and a box each would space the tokens apart.
  { tag: t.monospace, class: "cm-code" },
  { tag: t.quote, color: "var(--text-secondary)", fontStyle: "italic" },
  { tag: t.keyword, color: "var(--accent-ink)" },
  // Strings and their modified forms share the rule of their base tag.
  { tag: t.string, color: "var(--success)" },
  { tag: [t.number, t.bool, t.atom], color: "var(--warning)" },
  { tag: [t.typeName, t.className, t.namespace, t.variableName], color: "var(--text-primary)" },
  { tag: t.function(t.variableName), color: "var(--link)" },
  { tag: [t.operator, t.punctuation], color: "var(--text-secondary)" },
  { tag: [t.meta, t.processingInstruction, t.contentSeparator, t.labelName], color: "var(--text-faint)" },
  { tag: t.comment, color: "var(--text-faint)", fontStyle: "italic" },
  { tag: highlightMarkTag, background: "var(--highlight-bg)", borderRadius: "2px" },
  { tag: hashtagTag, color: "var(--accent-ink)" },
]);

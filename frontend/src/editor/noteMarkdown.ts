/**
 * The note's markdown language: CommonMark with GFM, subscript, superscript and emoji, the note
 * flavour's additions, and the fence languages.
 */
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { GFM } from "@lezer/markdown";
import type { LanguageSupport } from "@codemirror/language";
import { noteSyntax } from "./markdownSyntax";
import { fenceLanguage } from "./fenceLanguages";

/** The markdown language support of the rich editor. */
export function noteMarkdown(): LanguageSupport {
  return markdown({
    base: markdownLanguage,
    extensions: [GFM, ...noteSyntax],
    codeLanguages: (info) => fenceLanguage(info),
    addKeymap: false,
    completeHTMLTags: false,
  });
}

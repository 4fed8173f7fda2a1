/**
 * The note's markdown language: CommonMark with GFM, subscript, superscript and emoji, the note
 * flavour's additions, and the fence languages (highlighted on screen by `fenceHighlighting`),
 * with its list keys; a long note is parsed to the end of the screen in idle time (`parseAhead`).
 *
 * The note's tree holds no nested HTML: `markdown()` wraps its parser in a mixed parse for HTML
 * blocks and tags, which walks the whole tree again after every parse and made up some 40% of a
 * key's parse in a long note. The HTML on screen is highlighted on its own (`fenceHighlighting`).
 */
import {
  deleteMarkupBackward,
  insertNewlineContinueMarkupCommand,
  markdown,
  markdownLanguage,
} from "@codemirror/lang-markdown";
import { GFM, type MarkdownParser } from "@lezer/markdown";
import { Language, LanguageSupport } from "@codemirror/language";
import { Prec } from "@codemirror/state";
import { keymap } from "@codemirror/view";
import { noteSyntax } from "./markdownSyntax";
import { CrlfTables } from "./crlfTables";
import { fenceHighlighting } from "./fenceHighlight";
import { parseAhead } from "./parseAhead";

/**
 * Enter continues a list, a task list or a quote on the next line; Enter on an empty item ends
 * the list (or lifts a nested item one level) rather than spreading the list with blank lines.
 * Backspace just after a list or quote mark takes the mark off.
 */
const listKeys = Prec.high(
  keymap.of([
    { key: "Enter", run: insertNewlineContinueMarkupCommand({ nonTightLists: false }) },
    { key: "Backspace", run: deleteMarkupBackward },
  ]),
);

/** The markdown language support of the rich editor. */
export function noteMarkdown(): LanguageSupport {
  const extensions = [GFM, CrlfTables, ...noteSyntax];
  const support = markdown({ base: markdownLanguage, extensions, addKeymap: false, completeHTMLTags: false });
  // The same language (its data, so that the markdown commands find it) over the parser without the HTML wrapper.
  const parser = (markdownLanguage.parser as MarkdownParser).configure(extensions);
  const language = new Language(support.language.data, parser, [], support.language.name);
  return new LanguageSupport(language, [support.support, listKeys, fenceHighlighting, parseAhead]);
}

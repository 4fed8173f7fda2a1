/**
 * The note's markdown language: CommonMark with GFM, subscript, superscript and emoji, the note
 * flavour's additions, and the fence languages (highlighted on screen by `fenceHighlighting`),
 * with its list keys; a long note is parsed to the end of the screen in idle time (`parseAhead`).
 */
import {
  deleteMarkupBackward,
  insertNewlineContinueMarkupCommand,
  markdown,
  markdownLanguage,
} from "@codemirror/lang-markdown";
import { GFM } from "@lezer/markdown";
import { LanguageSupport } from "@codemirror/language";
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
  const support = markdown({
    base: markdownLanguage,
    extensions: [GFM, CrlfTables, ...noteSyntax],
    addKeymap: false,
    completeHTMLTags: false,
  });
  return new LanguageSupport(support.language, [support.support, listKeys, fenceHighlighting, parseAhead]);
}

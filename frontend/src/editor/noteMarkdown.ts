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
import { Language, LanguageSupport, syntaxTree } from "@codemirror/language";
import { Prec, type StateCommand } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";
import { keymap } from "@codemirror/view";
import { noteSyntax } from "./markdownSyntax";
import { CrlfTables } from "./crlfTables";
import { fenceHighlighting } from "./fenceHighlight";
import { parseAhead } from "./parseAhead";

/**
 * Enter on a quote line that holds nothing but its marks (a quote's or a callout's `> `) ends the
 * quote, as Enter ends a list on an empty item: the innermost mark goes, so a nested quote is
 * lifted one level at a time. Other lines are left to the markup continuation.
 */
export const endEmptyQuote: StateCommand = ({ state, dispatch }) => {
  const range = state.selection.main;
  if (state.selection.ranges.length > 1 || !range.empty) return false;
  const line = state.doc.lineAt(range.head);
  // The line's last quote mark, as the parser sees it (a `>` inside code or text is none).
  let found: SyntaxNode | null = null;
  const cursor = syntaxTree(state).cursorAt(line.from, 1);
  do {
    if (cursor.from > line.to) break;
    if (cursor.name === "QuoteMark" && cursor.from >= line.from && cursor.to <= line.to) found = cursor.node;
  } while (cursor.next());
  if (found === null || range.head < found.to || !/^\s*$/.test(state.sliceDoc(found.to, line.to))) return false;
  // What stands before the mark stays (the outer quote's marks, a list item's indent); a bare
  // indent goes. When the line above still holds text, the emptied line is kept as the blank line
  // that closes its paragraph, and the cursor goes to a new line below, where what is typed next
  // cannot run on into the quote.
  let inItem = false;
  for (let up = found.parent; up !== null && !inItem; up = up.parent) inItem = up.name === "ListItem";
  let prefix = state.sliceDoc(line.from, found.from);
  if (!inItem && /^\s*$/.test(prefix)) prefix = "";
  const above = line.number > 1 ? state.doc.line(line.number - 1).text : "";
  const insert = /[^\s>]/.test(above) ? `${prefix.trimEnd()}${state.lineBreak}${prefix}` : prefix;
  dispatch(
    state.update({
      changes: { from: line.from, to: line.to, insert },
      selection: { anchor: line.from + insert.length },
      userEvent: "input",
    }),
  );
  return true;
};

/**
 * Enter continues a list, a task list or a quote on the next line; Enter on an empty item ends
 * the list (or lifts a nested item one level) rather than spreading the list with blank lines,
 * and Enter on an empty quote line ends the quote. Backspace just after a list or quote mark takes
 * the mark off.
 */
const listKeys = Prec.high(
  keymap.of([
    { key: "Enter", run: endEmptyQuote },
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

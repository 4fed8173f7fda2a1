// What a paste of text puts into the note, decided from the clipboard's forms.
import { htmlToMarkdown } from "./htmlToMarkdown";

/** The clipboard type of a note's raw markdown. */
export const MARKDOWN_TYPE = "application/x-vault-note-markdown";

const ADDRESS = /^(https?:\/\/|mailto:)\S+$/;

/** True for text that is one address (`http://`, `https://` or `mailto:` and no spaces). */
const isAddress = (text: string) => ADDRESS.test(text);

/** True for plain text that looks like HTML source. */
export function looksLikeHtml(text: string): boolean {
  const t = text.trim();
  return (/^<!doctype/i.test(t) || t.startsWith("<!--") || /^<[a-z][a-z0-9-]*[\s/>]/i.test(t)) && t.includes(">");
}

/** The text wrapped in a fenced `html` block, its fence longer than any run of backticks inside. */
export function fencedHtml(text: string): string {
  const longest = Math.max(0, ...Array.from(text.matchAll(/`+/g), (m) => m[0].length));
  const fence = "`".repeat(Math.max(3, longest + 1));
  return `${fence}html\n${text.replace(/\r?\n$/, "")}\n${fence}`;
}

/** What the clipboard offers a paste. */
export interface PastedForms {
  /** The note's own markdown: the program's clipboard type, or the remembered rich copy. */
  markdown: string | null;
  plain: string;
  html: string;
}

/** The paste's outcome: text for every selection, a link around each, or nothing (left to the editor). */
export type PasteAction = { insert: string } | { link: string } | null;

/** Decides a text paste over a selection that is `empty` or not. */
export function pasteAction(forms: PastedForms, selectionEmpty: boolean): PasteAction {
  const { markdown, plain, html } = forms;
  if (markdown && (selectionEmpty || !isAddress(markdown.trim()))) return { insert: markdown };
  if (!selectionEmpty && isAddress(plain.trim())) return { link: plain.trim() };
  if (looksLikeHtml(plain)) return { insert: fencedHtml(plain) };
  if (html) {
    const converted = htmlToMarkdown(html);
    if (converted && converted !== plain) return { insert: converted };
  }
  return null;
}

/**
 * The wiki-link's text rules, shared by the decorations, clicks, completion and embeds: the
 * pattern, a link's target and shown text, attachment extensions, and whether a match sits in code.
 */
import { syntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";

/** `[[`, 1 to 1000 characters other than brackets and line breaks, `]]`. */
const WIKI_LINK = /\[\[([^[\]\n\r]{1,1000})\]\]/g;

const ATTACHMENT_EXTENSIONS = new Set(
  (
    "png jpg jpeg jfif gif webp svg bmp avif ico heic heif tiff tif pdf mp3 wav m4a ogg flac 3gp mp4 mov mkv " +
    "ogv webm doc docx xls xlsx ppt pptx odt ods odp rtf csv txt base canvas"
  ).split(" "),
);
const PICTURE_EXTENSIONS = new Set("png jpg jpeg jfif gif webp svg bmp avif ico heic heif tiff tif".split(" "));
const CODE_NODES = new Set(["InlineCode", "FencedCode", "CodeBlock", "CodeText"]);

/** A link's target: cut at the first `|` (a `\|` counts), then at the first `#`, trimmed. */
function linkTarget(inner: string): string {
  const bar = inner.indexOf("|");
  let text = bar < 0 ? inner : inner.slice(0, bar);
  if (bar > 0 && text.endsWith("\\")) text = text.slice(0, -1);
  const hash = text.indexOf("#");
  return (hash < 0 ? text : text.slice(0, hash)).trim();
}

/** The lower-cased extension of a target's last segment (a dot after its first character), or "". */
function extensionOf(target: string): string {
  const name = target.trim().slice(target.trim().lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).replace(/[A-Z]/g, (c) => c.toLowerCase()) : "";
}

/** Whether a target names an attachment (a picture, a PDF, a sound, an office file …). */
export const hasAttachmentExtension = (target: string) => ATTACHMENT_EXTENSIONS.has(extensionOf(target));

/** The kind of preview a file embed draws for a target: a picture, a PDF, or none. */
export function previewKind(target: string): "image" | "pdf" | null {
  const extension = extensionOf(target);
  return PICTURE_EXTENSIONS.has(extension) ? "image" : extension === "pdf" ? "pdf" : null;
}

/** One wiki-link on a line, in document positions. */
export interface WikiLinkMatch {
  from: number;
  to: number;
  inner: string;
  target: string;
  /** A `!` stands before it and its target has an attachment extension. */
  embed: boolean;
}

/** Whether `from`…`to` starts inside, or overlaps, code. */
export function inCode(state: EditorState, from: number, to: number): boolean {
  let found = false;
  syntaxTree(state).iterate({
    from,
    to,
    enter(node) {
      if (found) return false;
      if (CODE_NODES.has(node.name) && node.from < to && node.to > from) found = true;
      return !found;
    },
  });
  return found;
}

/** The wiki-links of the line holding `pos`, code left out. */
export function lineWikiLinks(state: EditorState, pos: number): WikiLinkMatch[] {
  const line = state.doc.lineAt(pos);
  const found: WikiLinkMatch[] = [];
  for (const m of line.text.matchAll(WIKI_LINK)) {
    const from = line.from + m.index;
    const to = from + m[0].length;
    if (inCode(state, from, to)) continue;
    const target = linkTarget(m[1]);
    const embed = m.index > 0 && line.text[m.index - 1] === "!" && hasAttachmentExtension(target);
    found.push({ from, to, inner: m[1], target, embed });
  }
  return found;
}

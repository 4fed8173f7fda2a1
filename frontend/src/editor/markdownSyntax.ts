/**
 * The note flavour's additions to the markdown parser: `%%` comments (inline and block),
 * `==highlight==` and `#tags`. Each is a `MarkdownConfig` for `@lezer/markdown`; the node names are
 * also the highlight targets (`highlightMarkTag`, `hashtagTag`).
 */
import type { BlockContext, InlineContext, Line, MarkdownConfig } from "@lezer/markdown";
import { Tag, tags as t } from "@lezer/highlight";

/** Highlight target of `Highlight` content. */
export const highlightMarkTag = Tag.define();
/** Highlight target of `Hashtag`. */
export const hashtagTag = Tag.define();

const PERCENT = 37;
const EQUALS = 61;
const HASH = 35;

const commentDelimiter = { resolve: "OfmComment", mark: "OfmCommentMark" };
const highlightDelimiter = { resolve: "Highlight", mark: "HighlightMark" };

const commentFence = /^\s*%%\s*$/;
const isCommentFence = (line: Line) => commentFence.test(line.text.slice(line.basePos));

/** `%%…%%` inline comments and blocks fenced by lines that hold only `%%`. */
export const OfmComment: MarkdownConfig = {
  defineNodes: [
    { name: "OfmComment", style: t.comment },
    { name: "OfmCommentMark", style: t.processingInstruction },
    { name: "OfmCommentBlock", block: true, style: t.comment },
  ],
  parseInline: [
    {
      name: "OfmComment",
      after: "Emphasis",
      parse(cx: InlineContext, next: number, pos: number) {
        if (next != PERCENT || cx.char(pos + 1) != PERCENT) return -1;
        return cx.addDelimiter(commentDelimiter, pos, pos + 2, true, true);
      },
    },
  ],
  parseBlock: [
    {
      name: "OfmCommentBlock",
      before: "HorizontalRule",
      parse(cx: BlockContext, line: Line) {
        if (!isCommentFence(line)) return false;
        const start = cx.lineStart;
        let end = start + line.text.length;
        let closed = false;
        while (!closed && cx.nextLine()) {
          end = cx.lineStart + line.text.length;
          closed = isCommentFence(line);
        }
        if (closed) cx.nextLine();
        cx.addElement(cx.elt("OfmCommentBlock", start, end));
        return true;
      },
      endLeaf: (_cx: BlockContext, line: Line) => isCommentFence(line),
    },
  ],
};

const punctuation = /[!-/:-@[-`{-~\u00a1\u2010-\u2027]/;
const isSpace = (ch: string) => ch == "" || /\s/.test(ch);
const isPunct = (ch: string) => punctuation.test(ch);

/** `==text==`: a pair of `=` that is neither preceded nor followed by a third. */
export const Highlight: MarkdownConfig = {
  defineNodes: [
    { name: "Highlight", style: highlightMarkTag },
    { name: "HighlightMark", style: t.processingInstruction },
  ],
  parseInline: [
    {
      name: "Highlight",
      after: "Emphasis",
      parse(cx: InlineContext, next: number, pos: number) {
        if (next != EQUALS || cx.char(pos + 1) != EQUALS) return -1;
        if (cx.char(pos + 2) == EQUALS || cx.char(pos - 1) == EQUALS) return -1;
        const before = pos > cx.offset ? cx.slice(pos - 1, pos) : "";
        const after = cx.slice(pos + 2, Math.min(pos + 3, cx.end));
        const canOpen = !isSpace(after) && (!isPunct(after) || isSpace(before) || isPunct(before));
        const canClose = !isSpace(before) && (!isPunct(before) || isSpace(after) || isPunct(after));
        return cx.addDelimiter(highlightDelimiter, pos, pos + 2, canOpen, canClose);
      },
    },
  ],
};

const tagBefore = /[\p{L}\p{N}_/]$/u;
const tagRun = /^[\p{L}\p{N}_/-]+/u;
const tagShape = /^\p{Nd}*[\p{L}_/-]/u;

/**
 * The tag name that a `#` at `hashAt` of `text` starts, or null: the `#` follows no letter, digit,
 * `_` or `/`, and the run after it holds something other than its leading digits.
 */
function tagAt(text: string, hashAt: number): string | null {
  if (text.charCodeAt(hashAt) != HASH) return null;
  if (tagBefore.test(text.slice(Math.max(0, hashAt - 2), hashAt))) return null;
  const run = tagRun.exec(text.slice(hashAt + 1));
  return run && tagShape.test(run[0]) ? run[0] : null;
}

/** `#tag`, with `HashtagMark` on the `#`. */
export const Hashtag: MarkdownConfig = {
  defineNodes: [
    { name: "Hashtag", style: hashtagTag },
    { name: "HashtagMark", style: t.processingInstruction },
  ],
  parseInline: [
    {
      name: "Hashtag",
      after: "Emphasis",
      parse(cx: InlineContext, next: number, pos: number) {
        if (next != HASH) return -1;
        const from = Math.max(cx.offset, pos - 2);
        const name = tagAt(cx.slice(from, cx.end), pos - from);
        if (name == null) return -1;
        const end = pos + 1 + name.length;
        return cx.addElement(cx.elt("Hashtag", pos, end, [cx.elt("HashtagMark", pos, pos + 1)]));
      },
    },
  ],
};

/** The note flavour's parser additions, in the order the markdown language takes them. */
export const noteSyntax: MarkdownConfig[] = [Highlight, OfmComment, Hashtag];

/**
 * Live preview's inline part: away from the selection the markdown marks are hidden, list marks
 * become bullets, pictures show in place of their syntax, and links become clickable marks.
 * Recomputed over the visible ranges on document, viewport, selection, focus and tree changes.
 *
 * A mouse-down on a rendered link opens its address outside the program, for `http:`, `https:`
 * and `mailto:` addresses only; any other link is left to the editor.
 */
import { Facet, type EditorState, type Range } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import { ElementWidget, element } from "./elementWidget";
import { syntaxTree } from "@codemirror/language";
import type { SyntaxNode } from "@lezer/common";
import { openUrl } from "../native/shellHelpers";
import { isActive, linesActive } from "./activeText";
import { decorationPlugin, textViewOrSelectionChanged, type Span } from "./decorationPlugin";
import { frontmatterEnd } from "./frontmatterBlock";
import { fenceWord } from "./fenceLanguages";
import { calloutMarker } from "./callouts";

/** Turns a note-relative picture path into a URL the page can load. */
export const assetResolver = Facet.define<(path: string) => string, (path: string) => string>({
  combine: (values) => values[0] ?? ((path) => path),
});

/** The fence words whose blocks render (as HTML or a diagram) instead of showing code. */
export const RENDERED_FENCE_WORDS = new Set(["html", "htm", "mermaid", "mmd"]);

const INLINE_ELEMENTS = new Set([
  "Emphasis",
  "StrongEmphasis",
  "Strikethrough",
  "InlineCode",
  "Highlight",
  "OfmComment",
  "Link",
  "Image",
]);
const INLINE_MARKS = new Set(["EmphasisMark", "StrikethroughMark", "HighlightMark", "OfmCommentMark", "LinkMark"]);
const BULLETS = new Set(["-", "*", "+"]);
const OUTSIDE_SCHEMES = /^(https?|mailto):/i;
const WEB = /^https?:/i;
const WIKI_LINK = /\[\[[^\]\n]*\]\]/g;

const hidden = Decoration.replace({});

const bullet = Decoration.replace({ widget: new ElementWidget("bullet", () => element("span", "cm-bullet", "•")) });

const picture = (src: string, alt: string) =>
  new ElementWidget(`img:${src}\n${alt}`, () => {
    const img = element("img", "cm-md-img");
    img.src = src;
    if (alt) img.alt = alt;
    return img;
  });

/** The live preview's PDF frame for `src`. */
export function pdfFrameElement(src: string, title: string): HTMLElement {
  const div = element("div", "cm-md-pdf");
  const frame = element("iframe", "cm-md-pdf-frame");
  frame.title = title;
  frame.src = src;
  div.appendChild(frame);
  return div;
}

const pdfFrame = (src: string, title: string) =>
  new ElementWidget(`pdf:${src}\n${title}`, () => pdfFrameElement(src, title));

const externalMark = (href: string) =>
  new ElementWidget(
    `external:${href}`,
    () => {
      const span = element("span", "cm-md-link cm-external", "↗");
      span.dataset.href = href;
      span.title = `Opens in your browser: ${href}`;
      span.setAttribute("aria-hidden", "true");
      return span;
    },
    true,
  );

/** The nearest inline element (at most 6 levels up) a mark belongs to, or the mark itself. */
function inlineElement(node: SyntaxNode): SyntaxNode {
  let up: SyntaxNode | null = node.parent;
  for (let i = 0; up && i < 6; i++, up = up.parent) if (INLINE_ELEMENTS.has(up.name)) return up;
  return node;
}

const isPdf = (url: string) => /\.pdf$/i.test(url.replace(/[?#].*$/, ""));

/** Spans the live preview leaves alone on the visible lines: wiki-links and callout markers. */
function untouchable(state: EditorState, from: number, to: number): { from: number; to: number }[] {
  const spans: { from: number; to: number }[] = [];
  const doc = state.doc;
  for (let pos = doc.lineAt(from).from; pos <= to;) {
    const line = doc.lineAt(pos);
    for (const m of line.text.matchAll(WIKI_LINK)) {
      // An embed's `!` goes with its link.
      const start = m.index > 0 && line.text[m.index - 1] === "!" ? m.index - 1 : m.index;
      spans.push({ from: line.from + start, to: line.from + m.index + m[0].length });
    }
    const marker = calloutMarker(line.text);
    if (marker) spans.push({ from: line.from + marker.from, to: line.from + marker.markerTo });
    pos = line.to + 1;
  }
  return spans;
}

function marks(view: EditorView, ranges: readonly Span[]): DecorationSet {
  const { state } = view;
  const { doc } = state;
  const skip = frontmatterEnd(state);
  const resolve = state.facet(assetResolver);
  const out: Range<Decoration>[] = [];
  const tree = syntaxTree(state);
  // The closing `)` a web link's outside mark replaces.
  let closeReplaced = -1;
  for (const { from, to } of ranges) {
    const spans = untouchable(state, from, to);
    const startsInWikiLink = (pos: number) => spans.some((s) => pos > s.from && pos < s.to);
    const insideMarker = (a: number, b: number) => spans.some((s) => a >= s.from && b <= s.to);
    const lineActive = (pos: number) => linesActive(state, pos, pos);
    // Markdown lets a picture's text or a link's title run over a line break, which a replacing
    // decoration may not cover: those stay as written.
    const oneLine = (a: number, b: number) => doc.lineAt(a).to >= b;
    tree.iterate({
      from,
      to,
      enter(ref) {
        if (ref.to <= skip || ref.from < skip) return ref.to <= skip ? false : undefined;
        const name = ref.name;
        if (name == "HTMLBlock" || name == "Table") return false;
        if (name == "FencedCode") {
          const info = ref.node.getChild("CodeInfo");
          const word = info ? fenceWord(doc.sliceString(info.from, info.to)) : "";
          return RENDERED_FENCE_WORDS.has(word) && !linesActive(state, ref.from, ref.to) ? false : undefined;
        }
        if (startsInWikiLink(ref.from) || insideMarker(ref.from, ref.to)) return false;
        const node = ref.node;
        switch (name) {
          case "HeaderMark": {
            if (lineActive(ref.from)) return;
            const end = doc.sliceString(ref.to, ref.to + 1) == " " ? ref.to + 1 : ref.to;
            if (end > ref.from) out.push(hidden.range(ref.from, end));
            return;
          }
          case "QuoteMark":
            if (!lineActive(ref.from)) out.push(hidden.range(ref.from, ref.to));
            return;
          case "Escape":
            if (!lineActive(ref.from)) out.push(hidden.range(ref.from, ref.from + 1));
            return;
          case "ListMark": {
            if (!BULLETS.has(doc.sliceString(ref.from, ref.to))) return;
            const task = node.parent?.getChild("Task");
            if (task) {
              const box = doc.sliceString(task.from, task.to).indexOf("[");
              if (!lineActive(ref.from) && box >= 0) out.push(hidden.range(ref.from, task.from + box));
            } else {
              out.push(bullet.range(ref.from, ref.to));
            }
            return;
          }
          case "CodeMark":
            if (node.parent?.name == "InlineCode" && !isActive(state, node.parent.from, node.parent.to))
              out.push(hidden.range(ref.from, ref.to));
            return;
          case "URL":
          case "LinkTitle": {
            if (node.parent?.name != "Link" || isActive(state, node.parent.from, node.parent.to)) return;
            // A title goes with the white space that parts it from the address.
            const start = name == "LinkTitle" && node.prevSibling?.name == "URL" ? node.prevSibling.to : ref.from;
            if (oneLine(start, ref.to)) out.push(hidden.range(start, ref.to));
            return;
          }
          case "Image": {
            const url = node.getChild("URL");
            if (!url || isActive(state, ref.from, ref.to) || !oneLine(ref.from, ref.to)) return;
            const address = doc.sliceString(url.from, url.to);
            const text = node.getChildren("LinkMark");
            const alt = text.length >= 2 ? doc.sliceString(text[0].to, text[1].from) : "";
            const src = resolve(address);
            const widget = isPdf(address) ? pdfFrame(src, alt || "PDF") : picture(src, alt);
            out.push(Decoration.replace({ widget }).range(ref.from, ref.to));
            return false;
          }
          case "Link": {
            const url = node.getChild("URL");
            if (!url || isActive(state, ref.from, ref.to)) return;
            const href = doc.sliceString(url.from, url.to);
            const web = WEB.test(href);
            const attributes: Record<string, string> = { "data-href": href };
            if (web) attributes.title = `Opens in your browser: ${href}`;
            out.push(Decoration.mark({ class: "cm-md-link", attributes }).range(ref.from, ref.to));
            // A web link's outside mark takes the place of its hidden closing `)`: drawn as a widget
            // of its own after that hidden range, it made the editor draw the line's end anew, and
            // lay it out once more, on every key typed after the link.
            const close = node.lastChild;
            const inPlace =
              web && close?.name == "LinkMark" && close.to == ref.to && doc.sliceString(close.from, close.to) == ")";
            if (inPlace) {
              closeReplaced = close.from;
              out.push(Decoration.replace({ widget: externalMark(href) }).range(close.from, close.to));
            } else if (web) out.push(Decoration.widget({ widget: externalMark(href), side: 1 }).range(ref.to));
            return;
          }
        }
        if (ref.from === closeReplaced) return;
        if (INLINE_MARKS.has(name)) {
          const element = inlineElement(node);
          if (!isActive(state, element.from, element.to)) out.push(hidden.range(ref.from, ref.to));
        }
        return;
      },
    });
  }
  return Decoration.set(out, true);
}

/** Whether a link address may be opened outside the program. */
export const opensOutside = (href: string) => OUTSIDE_SCHEMES.test(href.trim());

/** The address of the markdown link around `pos` when it may be opened outside the program. */
export function outsideLinkAt(state: EditorState, pos: number): string | undefined {
  for (const side of [-1, 1] as const) {
    for (let node: SyntaxNode | null = syntaxTree(state).resolveInner(pos, side); node; node = node.parent) {
      if (node.name !== "Link") continue;
      const url = node.getChild("URL");
      const href = url ? state.doc.sliceString(url.from, url.to) : "";
      return opensOutside(href) ? href : undefined;
    }
  }
  return undefined;
}

/** The hidden marks, bullets, pictures and links of the live preview. */
export const hiddenMarks = decorationPlugin(marks, textViewOrSelectionChanged, {
  mousedown(event) {
    const link = (event.target as Element).closest?.(".cm-md-link[data-href]") as HTMLElement | null;
    const href = link?.dataset.href;
    if (!href || !opensOutside(href)) return false;
    event.preventDefault();
    void openUrl(href).catch(() => undefined);
    return true;
  },
});

/**
 * The code of fenced blocks highlighted in its fence language, for the blocks on screen only.
 *
 * Each visible `FencedCode` whose fence names a language (see `fenceLanguages`) is parsed on its
 * own with that language's parser and marked with the editor's highlight classes; a language pack
 * loads on first use and the blocks redraw once it has come. The marks of a block's text are kept
 * (for the last few hundred texts), so typing elsewhere costs nothing here. The HTML blocks, tags
 * and comment blocks on screen are highlighted as the code of an `html` fence is. The note's own
 * syntax tree holds no nested languages: parsing every code block of a long note again on each key
 * would cost more than the rest of the parse, and even the walk that finds the nested parts
 * doubled it.
 */
import { StateEffect, type Range } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { syntaxTree, type LanguageDescription } from "@codemirror/language";
import { highlightTree } from "@lezer/highlight";
import type { SyntaxNode } from "@lezer/common";
import { fenceLanguage } from "./fenceLanguages";
import { markOf, noteHighlighter } from "./noteHighlighting";

/** One highlighted span of a block's code, relative to the code's start. */
interface Span {
  from: number;
  to: number;
  cls: string;
}

const KEPT_TEXTS = 400;

/** The markdown nodes whose text is HTML. */
const HTML_NODES = new Set(["HTMLBlock", "HTMLTag", "CommentBlock"]);

/** The language of HTML in a note, as of an `html` fence. */
const HTML = fenceLanguage("html")!;

/** The text of an HTML node with its children (the quote marks in a quote) made spaces. */
function htmlText(text: string, node: SyntaxNode): string {
  let out = "";
  let at = node.from;
  for (let child = node.firstChild; child; child = child.nextSibling) {
    out += text.slice(at - node.from, child.from - node.from) + " ".repeat(child.to - child.from);
    at = child.to;
  }
  return out + text.slice(at - node.from);
}

/** Tells the view that a fence language has loaded. */
const languageLoaded = StateEffect.define<null>();

/** The code of a block, with the quote marks that begin its lines inside a quote made spaces. */
function codeText(text: string, block: SyntaxNode): string {
  for (let node = block.parent; node; node = node.parent)
    if (node.name === "Blockquote") return text.replace(/^[ \t]*(?:>[ \t]?)+/gm, (marks) => " ".repeat(marks.length));
  return text;
}

class FenceHighlighter {
  decorations: DecorationSet;
  private readonly kept = new Map<string, readonly Span[]>();
  private readonly loading = new Set<LanguageDescription>();

  constructor(readonly view: EditorView) {
    this.decorations = this.build();
  }

  update(update: ViewUpdate) {
    if (
      update.docChanged ||
      update.viewportChanged ||
      syntaxTree(update.startState) != syntaxTree(update.state) ||
      update.transactions.some((tr) => tr.effects.some((e) => e.is(languageLoaded)))
    )
      this.decorations = this.build();
  }

  /** The spans of `code` in the language of `description`, once its pack has loaded. */
  private spans(description: LanguageDescription, code: string): readonly Span[] | null {
    const support = description.support;
    if (!support) {
      if (!this.loading.has(description)) {
        this.loading.add(description);
        description.load().then(
          () => this.view.dispatch({ effects: languageLoaded.of(null) }),
          (error) => console.warn("[editor] a code language could not load", error),
        );
      }
      return null;
    }
    const key = `${description.name}\n${code}`;
    let spans = this.kept.get(key);
    if (spans) {
      this.kept.delete(key);
    } else {
      const found: Span[] = [];
      const highlighter = this.view.state.facet(noteHighlighter);
      if (highlighter)
        highlightTree(support.language.parser.parse(code), highlighter, (from, to, cls) =>
          found.push({ from, to, cls }),
        );
      spans = found;
      if (this.kept.size >= KEPT_TEXTS) this.kept.delete(this.kept.keys().next().value!);
    }
    this.kept.set(key, spans);
    return spans;
  }

  private build(): DecorationSet {
    const { state } = this.view;
    const ranges: Range<Decoration>[] = [];
    const seen = new Set<number>();
    for (const { from, to } of this.view.visibleRanges) {
      syntaxTree(state).iterate({
        from,
        to,
        enter: (ref) => {
          if (HTML_NODES.has(ref.name)) {
            if (seen.has(ref.from)) return false;
            seen.add(ref.from);
            const spans = this.spans(HTML, htmlText(state.sliceDoc(ref.from, ref.to), ref.node));
            for (const span of spans ?? [])
              ranges.push(markOf(span.cls).range(ref.from + span.from, ref.from + span.to));
            return false;
          }
          if (ref.name !== "FencedCode") return undefined;
          if (seen.has(ref.from)) return false;
          seen.add(ref.from);
          const info = ref.node.getChild("CodeInfo");
          // In a quote each line's code is a node of its own, between the quote marks.
          const texts = ref.node.getChildren("CodeText");
          const code = texts.length ? { from: texts[0].from, to: texts[texts.length - 1].to } : null;
          const language = info && code ? fenceLanguage(state.sliceDoc(info.from, info.to)) : null;
          const spans =
            language && code ? this.spans(language, codeText(state.sliceDoc(code.from, code.to), ref.node)) : null;
          for (const span of spans ?? [])
            ranges.push(markOf(span.cls).range(code!.from + span.from, code!.from + span.to));
          return false;
        },
      });
    }
    return Decoration.set(ranges, true);
  }
}

/** Highlights the code of the fenced blocks on screen in their fence languages. */
export const fenceHighlighting = ViewPlugin.fromClass(FenceHighlighter, { decorations: (v) => v.decorations });

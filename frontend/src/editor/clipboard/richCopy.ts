// The serialiser behind copy: the selected markdown as HTML that other programs paste as formatted
// text, as plain text a reader would see, and as the markdown itself. Pictures stand as tokens in
// the HTML until the picture pass inlines them.
import type { EditorState } from "@codemirror/state";
import { ensureSyntaxTree, language, syntaxTree } from "@codemirror/language";
import type { SyntaxNode, Tree } from "@lezer/common";
import { isUnsafeUrl } from "../html/isUnsafeUrl";
import { escapeHtml, hasPictureExtension } from "./pictureTypes";

/** A picture the copy refers to; `token` stands for it in `template`. */
interface CopiedPicture {
  src: string;
  alt: string;
  shown: string;
  token: string;
  embed: boolean;
}

/** The three clipboard forms of a copy, and its pictures. */
export interface RichCopy {
  html: string;
  plain: string;
  markdown: string;
  pictures: CopiedPicture[];
  template: string;
}

interface Out {
  html: string;
  plain: string;
}

const WIKI = /(!?)\[\[([^[\]\n]{1,1000})\]\]/g;
const CALLOUT = /^\s*\[!([\w-]+)\][+-]?\s*(.*)$/;
const ENTITIES: Record<string, string> = {
  amp: "&",
  lt: "<",
  gt: ">",
  quot: '"',
  apos: "'",
  nbsp: "\u00a0",
  copy: "©",
  reg: "®",
  hellip: "…",
  mdash: "—",
  ndash: "–",
};
const WRAPS: Record<string, string> = {
  Emphasis: "em",
  StrongEmphasis: "strong",
  Strikethrough: "s",
  Highlight: "mark",
  Superscript: "sup",
  Subscript: "sub",
};
const SKIPPED_BLOCKS = new Set(["CommentBlock", "OfmCommentBlock", "LinkReference", "ProcessingInstructionBlock"]);
const RULE = "\u2500".repeat(8);

const children = (node: SyntaxNode): SyntaxNode[] => {
  const list: SyntaxNode[] = [];
  for (let child = node.firstChild; child; child = child.nextSibling) list.push(child);
  return list;
};

const overlaps = (node: { from: number; to: number }, from: number, to: number) => node.to > from && node.from < to;

/** The shown text of a wiki-link's inside. */
function wikiShown(inside: string, embed: boolean): string {
  const bar = inside.search(/\\?\|/);
  if (bar >= 0) {
    const label = inside.slice(bar).replace(/^\\?\|/, "");
    if (label.trim()) return label;
  }
  let target = (bar >= 0 ? inside.slice(0, bar) : inside).split("#")[0];
  if (!embed) target = target.split("^")[0];
  return target.slice(target.lastIndexOf("/") + 1);
}

const wikiTarget = (inside: string) => inside.split(/\\?\|/)[0].split("#")[0];

/** Serialises one document's ranges; one instance per copy (its token nonce and counters). */
class Serialiser {
  readonly pictures: CopiedPicture[] = [];
  private readonly nonce = Math.floor(Math.random() * 2 ** 40).toString(36);
  private count = 0;

  constructor(
    private readonly text: string,
    private readonly tree: Tree,
  ) {}

  private slice = (from: number, to: number) => this.text.slice(from, to);

  private token(src: string, alt: string, shown: string, embed: boolean): string {
    const token = `\uE000${this.nonce}:${++this.count}\uE001`;
    this.pictures.push({ src, alt, shown, token, embed });
    return token;
  }

  // ---- inline content ----

  /** The inline content of `node` within [from, to). */
  inline(node: SyntaxNode, from: number, to: number): Out {
    const a = Math.max(from, node.from);
    const b = Math.min(to, node.to);
    const wikis = this.wikis(a, b);
    const out: Out = { html: "", plain: "" };
    let skipUntil = a;
    const emitText = (x: number, y: number) => {
      let pos = Math.max(x, skipUntil);
      while (pos < y) {
        const wiki = wikis.find((w) => w.from >= pos && w.from < y);
        const end = wiki ? wiki.from : y;
        const text = this.slice(pos, end);
        out.html += escapeHtml(text);
        out.plain += text;
        if (!wiki) break;
        const rendered = this.wiki(wiki.embed, wiki.inside);
        out.html += rendered.html;
        out.plain += rendered.plain;
        pos = skipUntil = wiki.to;
      }
    };
    const walk = (parent: SyntaxNode, x: number, y: number) => {
      let pos = x;
      for (const child of children(parent)) {
        if (!overlaps(child, x, y)) continue;
        emitText(pos, child.from);
        const cx = Math.max(x, child.from);
        const cy = Math.min(y, child.to);
        if (cy <= skipUntil) {
          pos = child.to;
          continue;
        }
        if (wikis.some((w) => overlaps(w, cx, cy))) emitText(cx, cy);
        else this.inlineNode(child, cx, cy, out, walk);
        pos = Math.max(pos, child.to);
      }
      emitText(pos, y);
    };
    walk(node, a, b);
    return {
      html: out.html.replace(/\n[ \t]*/g, "<br>"),
      plain: out.plain.replace(/\n[ \t]*/g, "\n"),
    };
  }

  private wikis(from: number, to: number) {
    const found: { from: number; to: number; embed: boolean; inside: string }[] = [];
    const text = this.slice(from, to);
    for (const match of text.matchAll(WIKI)) {
      const start = from + match.index;
      const inCode = this.tree.resolveInner(start + match[1].length, 1);
      let code = false;
      for (let n: SyntaxNode | null = inCode; n; n = n.parent) if (n.name === "InlineCode") code = true;
      if (!code) found.push({ from: start, to: start + match[0].length, embed: match[1] === "!", inside: match[2] });
    }
    return found;
  }

  private wiki(embed: boolean, inside: string): Out {
    const shown = wikiShown(inside, embed);
    const target = wikiTarget(inside);
    if (embed && hasPictureExtension(target)) {
      return { html: this.token(target, shown, shown, true), plain: shown };
    }
    return { html: escapeHtml(shown), plain: shown };
  }

  private inlineNode(
    node: SyntaxNode,
    from: number,
    to: number,
    out: Out,
    walk: (parent: SyntaxNode, x: number, y: number) => void,
  ) {
    const name = node.name;
    const text = this.slice(from, to);
    const add = (html: string, plain: string) => {
      out.html += html;
      out.plain += plain;
    };
    const inner = (x = from, y = to): Out => {
      const saved = { ...out };
      out.html = "";
      out.plain = "";
      walk(node, x, y);
      const got = { html: out.html, plain: out.plain };
      out.html = saved.html;
      out.plain = saved.plain;
      return got;
    };
    if (name === "HashtagMark") return add("#", "#");
    if (name.endsWith("Mark")) return;
    if (WRAPS[name]) {
      const got = inner();
      if (got.html) add(`<${WRAPS[name]}>${got.html}</${WRAPS[name]}>`, got.plain);
      return;
    }
    switch (name) {
      case "InlineCode": {
        const code = text.replace(/^`+/, "").replace(/`+$/, "");
        return add(`<code>${escapeHtml(code)}</code>`, code);
      }
      case "Image": {
        const url = node.getChild("URL");
        const marks = node.getChildren("LinkMark");
        const alt = marks.length >= 2 ? this.slice(marks[0].to, marks[1].from) : "";
        if (url) {
          const got = this.picture(this.slice(url.from, url.to), alt);
          return add(got.html, got.plain);
        }
        return add(escapeHtml(alt), alt);
      }
      case "Link": {
        const marks = node.getChildren("LinkMark");
        const labelEnd = marks.length >= 2 ? marks[1].from : to;
        const got = inner(Math.max(from, marks[0]?.to ?? from), Math.min(to, labelEnd));
        const urlNode = node.getChild("URL");
        const url = urlNode ? this.slice(urlNode.from, urlNode.to).replace(/^<|>$/g, "") : "";
        if (/^(https?:\/\/|mailto:)/i.test(url) && !isUnsafeUrl(url)) {
          return add(`<a href="${escapeHtml(url)}">${got.html}</a>`, got.plain);
        }
        return add(got.html, got.plain);
      }
      case "Autolink":
      case "URL": {
        const address = text.replace(/^<|>$/g, "");
        const href = /^www\./i.test(address) ? `https://${address}` : address;
        if (/^(https?:\/\/|mailto:)/i.test(href) && !isUnsafeUrl(href)) {
          return add(`<a href="${escapeHtml(href)}">${escapeHtml(address)}</a>`, address);
        }
        return add(escapeHtml(address), address);
      }
      case "Escape":
        return add(escapeHtml(text.slice(1)), text.slice(1));
      case "Entity": {
        const decoded = decodeEntity(text);
        return add(escapeHtml(decoded), decoded);
      }
      case "HardBreak":
        return add("\n", "\n");
      case "HTMLTag":
        if (/^<br\s*\/?>$/i.test(text)) add("\n", "\n");
        return;
      case "Comment":
      case "OfmComment":
        return;
      case "Hashtag":
        return add(escapeHtml(text), text);
      default:
        if (node.firstChild) walk(node, from, to);
        else add(escapeHtml(text), text);
    }
  }

  private picture(source: string, alt: string): Out {
    const src = source.replace(/^<|>$/g, "");
    const shown = alt || decodeName(src);
    if (
      /^data:image\/(png|jpeg|gif|webp|avif);base64,/i.test(src) ||
      (/^https?:/i.test(src) && !isUnsafeUrl(src) && !/\.svg$/i.test(src))
    ) {
      return { html: `<img src="${escapeHtml(src)}" alt="${escapeHtml(alt)}">`, plain: shown };
    }
    if (!/^[a-z][a-z0-9+.-]*:/i.test(src) && hasPictureExtension(src.split(/[?#]/)[0])) {
      return { html: this.token(src, alt, shown, false), plain: shown };
    }
    return { html: escapeHtml(shown), plain: shown };
  }

  // ---- blocks ----

  /** The blocks of `node`'s children that overlap [from, to). */
  blocks(node: SyntaxNode, from: number, to: number): Out[] {
    const out: Out[] = [];
    for (const child of children(node)) {
      if (!overlaps(child, from, to)) continue;
      for (const block of this.block(child, from, to)) {
        if (block.plain.trim() || block.html) out.push(block);
      }
    }
    return out;
  }

  private joined(blocks: Out[]): Out {
    return { html: blocks.map((b) => b.html).join(""), plain: blocks.map((b) => b.plain).join("\n\n") };
  }

  private block(node: SyntaxNode, from: number, to: number): Out[] {
    const name = node.name;
    if (SKIPPED_BLOCKS.has(name)) return [];
    const heading = /^(?:ATX|Setext)Heading(\d)$/.exec(name);
    if (heading) {
      const got = this.inline(node, from, to);
      const plain = got.plain.trim();
      return plain || got.html.trim() ? [{ html: `<h${heading[1]}>${got.html.trim()}</h${heading[1]}>`, plain }] : [];
    }
    switch (name) {
      case "Paragraph": {
        const got = this.inline(node, from, to);
        return [{ html: `<p>${got.html}</p>`, plain: got.plain }];
      }
      case "BulletList":
      case "OrderedList":
        return [this.list(node, from, to, 0)];
      case "Blockquote":
        return [this.quote(node, from, to)];
      case "FencedCode":
      case "CodeBlock": {
        const code = this.code(node).replace(/\n+$/, "");
        return [{ html: `<pre><code>${escapeHtml(code)}</code></pre>`, plain: code }];
      }
      case "HorizontalRule":
        return [{ html: "<hr>", plain: RULE }];
      case "Table":
        return [this.table(node, from, to)];
      case "HTMLBlock": {
        const text = htmlBlockText(this.slice(node.from, node.to));
        return [{ html: `<p>${escapeHtml(text).replace(/\n/g, "<br>")}</p>`, plain: text }];
      }
      default:
        return node.firstChild ? [this.joined(this.blocks(node, from, to))] : [];
    }
  }

  private code(node: SyntaxNode): string {
    if (node.name === "FencedCode") {
      const text = node.getChild("CodeText");
      return text ? this.slice(text.from, text.to) : "";
    }
    const start = this.text.lastIndexOf("\n", node.from - 1) + 1;
    return this.slice(start, node.to)
      .split("\n")
      .map((line) => line.replace(/^(?: {1,4}|\t)/, ""))
      .join("\n");
  }

  private list(node: SyntaxNode, from: number, to: number, level: number): Out {
    const ordered = node.name === "OrderedList";
    const indent = " ".repeat(4 * level);
    let firstNumber: number | null = null;
    const items: Out[] = [];
    for (const item of node.getChildren("ListItem")) {
      if (!overlaps(item, from, to)) continue;
      const mark = item.getChild("ListMark");
      const number = Number.parseInt(mark ? this.slice(mark.from, mark.to) : "", 10) || 1;
      firstNumber ??= number;
      const parts: Out[] = [];
      const nested: Out[] = [];
      let task = false;
      for (const child of children(item)) {
        if (child.name === "ListMark" || !overlaps(child, from, to)) continue;
        if (child.name === "BulletList" || child.name === "OrderedList")
          nested.push(this.list(child, from, to, level + 1));
        else if (child.name === "Task") {
          task = true;
          const marker = child.getChild("TaskMarker");
          const box = marker ? /\[[xX]\]/.test(this.slice(marker.from, marker.to)) : false;
          const got = this.inline(child, marker ? Math.max(from, marker.to) : from, to);
          const lead = box ? "☑ " : "☐ ";
          parts.push({ html: lead + got.html.trim(), plain: lead + got.plain.trim() });
        } else if (child.name === "Paragraph") parts.push(this.inline(child, from, to));
        else parts.push(...this.blocks(item, Math.max(from, child.from), Math.min(to, child.to)));
      }
      const prefix = ordered ? `${number}. ` : task ? "" : "• ";
      const html =
        parts.map((p, i) => (i === 0 ? p.html : `<p>${p.html}</p>`)).join("") + nested.map((n) => n.html).join("");
      const lines = parts
        .map((p) => p.plain)
        .join("\n")
        .split("\n");
      const plain = [
        indent + prefix + lines[0],
        ...lines.slice(1).map((line) => indent + " ".repeat(prefix.length) + line),
        ...nested.map((n) => n.plain),
      ].join("\n");
      items.push({ html: `<li>${html}</li>`, plain });
    }
    const tag = ordered ? "ol" : "ul";
    const open = ordered && firstNumber !== null && firstNumber !== 1 ? `<ol start="${firstNumber}">` : `<${tag}>`;
    return {
      html: `${open}${items.map((i) => i.html).join("")}</${tag}>`,
      plain: items.map((i) => i.plain).join("\n"),
    };
  }

  private quote(node: SyntaxNode, from: number, to: number): Out {
    const parts = children(node).filter((c) => c.name !== "QuoteMark");
    const first = parts[0];
    if (first?.name === "Paragraph") {
      const text = this.slice(first.from, first.to);
      const lineEnd = text.indexOf("\n");
      const firstLine = lineEnd < 0 ? text : text.slice(0, lineEnd);
      const callout = CALLOUT.exec(firstLine);
      if (callout) {
        const written = callout[2].trim();
        const type = callout[1];
        const title = written || (overlaps(node, from, to) ? type[0].toUpperCase() + type.slice(1) : "");
        const restFrom = lineEnd < 0 ? first.to : first.from + lineEnd + 1;
        const rest = restFrom < first.to ? this.inline(first, Math.max(from, restFrom), to) : { html: "", plain: "" };
        const others = parts.slice(1).flatMap((c) => (overlaps(c, from, to) ? this.block(c, from, to) : []));
        const html =
          "<blockquote>" +
          (title ? `<p><strong>${escapeHtml(title)}</strong></p>` : "") +
          (rest.html.trim() ? `<p>${rest.html.trim()}</p>` : "") +
          others.map((o) => o.html).join("") +
          "</blockquote>";
        const head = [title, rest.plain.trim()].filter(Boolean).join("\n");
        return { html, plain: [head, ...others.map((o) => o.plain)].filter(Boolean).join("\n\n") };
      }
    }
    const inner = this.joined(this.blocks(node, from, to));
    return { html: `<blockquote>${inner.html}</blockquote>`, plain: inner.plain };
  }

  private table(node: SyntaxNode, from: number, to: number): Out {
    const rows: { header: boolean; cells: Out[] }[] = [];
    for (const row of children(node)) {
      if ((row.name !== "TableHeader" && row.name !== "TableRow") || !overlaps(row, from, to)) continue;
      const bounds = [row.from, ...row.getChildren("TableDelimiter").flatMap((d) => [d.from, d.to]), row.to];
      const segments: [number, number][] = [];
      for (let i = 0; i < bounds.length; i += 2) segments.push([bounds[i], bounds[i + 1]]);
      if (segments.length && !this.slice(...segments[0]).trim()) segments.shift();
      if (segments.length && !this.slice(...segments[segments.length - 1]).trim()) segments.pop();
      const cells = segments.map(([a, b]) => {
        const got = this.inline(row, a, b);
        return { html: got.html.trim(), plain: got.plain.trim() };
      });
      rows.push({ header: row.name === "TableHeader", cells });
    }
    const cellStyle = ' style="border:1px solid #999;padding:4px 8px;vertical-align:top"';
    const rowHtml = (cells: Out[], tag: string) =>
      `<tr>${cells.map((c) => `<${tag}${cellStyle}>${c.html}</${tag}>`).join("")}</tr>`;
    const head = rows.filter((r) => r.header);
    const body = rows.filter((r) => !r.header);
    const html =
      '<table border="1" cellpadding="4" style="border-collapse:collapse">' +
      `<thead>${head.map((r) => rowHtml(r.cells, "th")).join("")}</thead>` +
      `<tbody>${body.map((r) => rowHtml(r.cells, "td")).join("")}</tbody></table>`;
    const plain = rows.map((r) => r.cells.map((c) => c.plain.replace(/[\t\n]/g, " ")).join("\t")).join("\n");
    return { html, plain };
  }
}

function decodeEntity(text: string): string {
  const named = /^&([a-z]+);$/i.exec(text);
  if (named) return ENTITIES[named[1]] ?? text;
  const numeric = /^&#(x[0-9a-f]+|\d+);$/i.exec(text);
  if (numeric) {
    const code = numeric[1][0].toLowerCase() === "x" ? parseInt(numeric[1].slice(1), 16) : parseInt(numeric[1], 10);
    if (code <= 0x10ffff) return String.fromCodePoint(code);
  }
  return text;
}

function decodeName(src: string): string {
  const name = src.split(/[?#]/)[0].split("/").pop() ?? "";
  try {
    return decodeURIComponent(name);
  } catch {
    return name;
  }
}

function htmlBlockText(html: string): string {
  return html
    .replace(/<(script|style)\b[\s\S]*?<\/\1\s*>/gi, "")
    .replace(/<!--[\s\S]*?-->/g, "")
    .replace(/<br\s*\/?>/gi, "\n")
    .replace(/<[^>]*>/g, "")
    .trim();
}

/** The syntax tree of the whole document: the editor's when it finishes within 200 ms, else a new parse. */
export function fullTree(state: EditorState): Tree {
  const tree = ensureSyntaxTree(state, state.doc.length, 200);
  if (tree) return tree;
  const parser = state.facet(language)?.parser;
  return parser ? parser.parse(state.doc.toString()) : syntaxTree(state);
}

/** True when every range lies inside the code of a fenced or indented code block. */
export function rangesInsideCode(tree: Tree, ranges: readonly { from: number; to: number }[]): boolean {
  return ranges.every(({ from, to }) => {
    for (let node: SyntaxNode | null = tree.resolveInner(from, 1); node; node = node.parent) {
      if ((node.name === "CodeText" && node.parent?.name === "FencedCode") || node.name === "CodeBlock") {
        return from >= node.from && to <= node.to;
      }
    }
    return false;
  });
}

/**
 * The rich copy of `ranges` of `text` (its markdown tree `tree`), joined by `lineBreak`; nothing
 * before `skipBefore` (the end of the frontmatter block and its line break) is copied.
 */
export function serialiseRanges(
  text: string,
  tree: Tree,
  ranges: readonly { from: number; to: number }[],
  lineBreak = "\n",
  skipBefore = 0,
): RichCopy {
  const serialiser = new Serialiser(text, tree);
  const start = skipBefore;
  const htmls: string[] = [];
  const plains: string[] = [];
  const markdowns: string[] = [];
  for (const range of ranges) {
    const from = Math.max(range.from, start);
    if (from >= range.to) continue;
    const blocks = serialiser.blocks(tree.topNode, from, range.to);
    htmls.push(blocks.map((b) => b.html).join(""));
    plains.push(blocks.map((b) => b.plain).join("\n\n"));
    markdowns.push(text.slice(from, range.to));
  }
  const template = htmls.join("");
  let html = template;
  for (const picture of serialiser.pictures) html = html.replace(picture.token, escapeHtml(picture.shown));
  return {
    template,
    html,
    plain: plains.join(lineBreak),
    markdown: markdowns.join(lineBreak),
    pictures: serialiser.pictures,
  };
}

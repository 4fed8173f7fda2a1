// A closed cell's content: its raw markdown drawn as inline text, with wiki-links kept out of the
// markdown parse and drawn as link spans.
import { GFM, parser as markdownParser } from "@lezer/markdown";
import type { SyntaxNode } from "@lezer/common";
import type { ReactNode } from "react";

const parser = markdownParser.configure(GFM);
const wikiLink = /\[\[([^\]]*?)\]\]/g;
const browserAddress = /^(https?:|mailto:)/i;
const hiddenMarks = new Set([
  "EmphasisMark",
  "CodeMark",
  "LinkMark",
  "StrikethroughMark",
  "HeaderMark",
  "QuoteMark",
  "ListMark",
  "URL",
  "LinkTitle",
  "LinkLabel",
]);

/** What a wiki-link shows: the label after `|`, else "page > heading", else its inner text. */
export function wikiLinkLabel(inner: string): { target: string; label: string } {
  const bar = inner.indexOf("|");
  const target = (bar >= 0 ? inner.slice(0, bar) : inner).trim();
  if (bar >= 0) return { target, label: inner.slice(bar + 1).trim() };
  const hash = inner.indexOf("#");
  if (hash >= 0) return { target, label: `${inner.slice(0, hash).trim()} > ${inner.slice(hash + 1).trim()}` };
  return { target, label: inner.trim() };
}

interface Link {
  from: number;
  to: number;
  inner: string;
}

/** Draws a cell's raw text. */
export function CellContent({ raw }: { raw: string }): ReactNode {
  const links: Link[] = [];
  const masked = raw.replace(wikiLink, (whole, inner: string, at: number) => {
    links.push({ from: at, to: at + whole.length, inner: inner.replace(/\\\|/g, "|") });
    return "a".repeat(whole.length);
  });
  let key = 0;
  const text = (from: number, to: number): ReactNode[] => {
    const out: ReactNode[] = [];
    let at = from;
    for (const link of links) {
      if (link.to <= at || link.from >= to) continue;
      if (link.from > at) out.push(raw.slice(at, link.from));
      const { target, label } = wikiLinkLabel(link.inner);
      out.push(
        <span key={key++} className="cm-wikilink" data-target={target}>
          {label}
        </span>,
      );
      at = link.to;
    }
    if (at < to) out.push(raw.slice(at, to));
    return out;
  };
  const children = (node: SyntaxNode, from = node.from, to = node.to): ReactNode[] => {
    const out: ReactNode[] = [];
    let at = from;
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.to <= from || child.from >= to) continue;
      if (child.from > at) out.push(...text(at, child.from));
      out.push(...draw(child));
      at = child.to;
    }
    if (at < to) out.push(...text(at, to));
    return out;
  };
  const draw = (node: SyntaxNode): ReactNode[] => {
    if (hiddenMarks.has(node.name)) return [];
    const k = key++;
    switch (node.name) {
      case "Emphasis":
        return [<em key={k}>{children(node)}</em>];
      case "StrongEmphasis":
        return [<strong key={k}>{children(node)}</strong>];
      case "Strikethrough":
        return [<del key={k}>{children(node)}</del>];
      case "InlineCode": {
        const marks = node.getChildren("CodeMark");
        const inner = marks.length === 2 ? raw.slice(marks[0].to, marks[1].from) : raw.slice(node.from, node.to);
        return [<code key={k}>{inner}</code>];
      }
      case "Escape":
        return [raw.slice(node.from + 1, node.to)];
      case "HTMLTag": {
        const tag = raw.slice(node.from, node.to);
        return /^<br ?\/?>$/i.test(tag) ? [<br key={k} />] : [tag];
      }
      case "Link": {
        const url = node.getChild("URL");
        const address = url ? raw.slice(url.from, url.to) : "";
        const marks = node.getChildren("LinkMark");
        const label = marks.length >= 2 ? children(node, marks[0].to, marks[1].from) : children(node);
        if (!browserAddress.test(address)) return label;
        const title = /^mailto:/i.test(address) ? undefined : `Opens in your browser: ${address}`;
        return [
          <span key={k} className="cm-md-link" data-href={address} title={title}>
            {label}
            {title ? <span className="cm-md-link-external">↗</span> : null}
          </span>,
        ];
      }
      default:
        return children(node);
    }
  };
  const tree = parser.parse(masked);
  return <>{children(tree.topNode)}</>;
}

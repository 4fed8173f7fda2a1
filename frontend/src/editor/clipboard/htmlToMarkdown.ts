// HTML from other programs (a web page, a word processor) as markdown: headings, paragraphs,
// emphasis, code, links, pictures, quotes, lists and pipe tables; everything else as its text.

const BLOCKS = new Set(
  (
    "ADDRESS ARTICLE ASIDE BLOCKQUOTE DETAILS DIV DL DD DT FIELDSET FIGCAPTION FIGURE FOOTER FORM " +
    "H1 H2 H3 H4 H5 H6 HEADER HR LI MAIN NAV OL P PRE SECTION TABLE UL"
  ).split(" "),
);

const isBlock = (node: Node): node is Element => node.nodeType === Node.ELEMENT_NODE && BLOCKS.has(node.nodeName);

const collapse = (text: string) => text.replace(/\s+/g, " ");

/** Wraps `inner` in `mark`, leaving white space at its ends outside the marks. */
function wrap(inner: string, mark: string): string {
  const match = /^(\s*)([\s\S]*?)(\s*)$/.exec(inner)!;
  return match[2] ? `${match[1]}${mark}${match[2]}${mark}${match[3]}` : inner;
}

function inline(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return collapse(node.textContent ?? "");
  if (node.nodeType !== Node.ELEMENT_NODE) return "";
  const element = node as Element;
  const children = () => Array.from(element.childNodes, inline).join("");
  switch (element.nodeName) {
    case "STRONG":
    case "B":
      return wrap(children(), "**");
    case "EM":
    case "I":
      return wrap(children(), "*");
    case "S":
    case "DEL":
    case "STRIKE":
      return wrap(children(), "~~");
    case "CODE":
    case "KBD":
    case "SAMP":
      return "`" + collapse(element.textContent ?? "").trim() + "`";
    case "BR":
      return "  \n";
    case "A": {
      const href = (element.getAttribute("href") ?? "").trim();
      const text = children();
      if (href === "" || href.toLowerCase().startsWith("javascript:")) return text;
      return `[${text.trim() || href}](${href})`;
    }
    case "IMG": {
      const src = element.getAttribute("src");
      return src ? `![${element.getAttribute("alt") ?? ""}](${src})` : "";
    }
    default:
      return children();
  }
}

const inlineText = (element: Element) => Array.from(element.childNodes, inline).join("").trim();

function list(element: Element, level: number): string {
  const ordered = element.nodeName === "OL";
  const start = Number.parseInt(element.getAttribute("start") ?? "", 10);
  let number = Number.isNaN(start) ? 1 : start;
  const items: string[] = [];
  for (const item of Array.from(element.children)) {
    if (item.nodeName !== "LI") continue;
    const marker = ordered ? `${number++}. ` : "- ";
    const own: string[] = [];
    const nested: string[] = [];
    for (const child of Array.from(item.childNodes)) {
      if (child.nodeName === "UL" || child.nodeName === "OL") nested.push(list(child as Element, level + 1));
      else own.push(isBlock(child) ? blocks(child).join("\n") : inline(child));
    }
    const text = own.join("").replace(/\n+/g, "\n").trim();
    const indent = "  ".repeat(level);
    const lines = text.split("\n");
    const first = indent + marker + lines[0];
    const rest = lines.slice(1).map((line) => indent + "  " + line);
    items.push([first, ...rest, ...nested].join("\n"));
  }
  return items.join("\n");
}

function table(element: Element): string {
  const rows = Array.from(element.querySelectorAll("tr"))
    .map((row) =>
      Array.from(row.children)
        .filter((cell) => cell.nodeName === "TH" || cell.nodeName === "TD")
        .map((cell) => inlineText(cell).replace(/\|/g, "\\|").replace(/\n/g, " ").trim()),
    )
    .filter((cells) => cells.length > 0);
  if (rows.length === 0) return "";
  const width = Math.max(...rows.map((r) => r.length));
  const line = (cells: string[]) => "| " + [...cells, ...Array(width - cells.length).fill("")].join(" | ") + " |";
  return [line(rows[0]), line(Array(width).fill("---")), ...rows.slice(1).map(line)].join("\n");
}

function block(element: Element): string[] {
  const name = element.nodeName;
  if (/^H[1-6]$/.test(name)) {
    const text = inlineText(element);
    return text ? [`${"#".repeat(Number(name[1]))} ${text}`] : [];
  }
  switch (name) {
    case "HR":
      return ["---"];
    case "PRE": {
      const code = element.querySelector("code");
      const language = /(?:^|\s)language-(\S+)/.exec(code?.getAttribute("class") ?? "")?.[1] ?? "";
      const text = (element.textContent ?? "").replace(/\n$/, "");
      return ["```" + language + "\n" + text + "\n```"];
    }
    case "BLOCKQUOTE":
      return [
        blocks(element)
          .join("\n\n")
          .split("\n")
          .map((line) => "> " + line)
          .join("\n"),
      ];
    case "UL":
    case "OL":
      return [list(element, 0)];
    case "TABLE":
      return [table(element)];
    case "P":
    case "FIGCAPTION":
      return [inlineText(element)];
    default:
      return blocks(element);
  }
}

/** The blocks of a container: inline runs between block children become paragraphs. */
function blocks(container: Node): string[] {
  const out: string[] = [];
  let run = "";
  const flush = () => {
    const text = run.trim();
    if (text) out.push(text);
    run = "";
  };
  for (const child of Array.from(container.childNodes)) {
    if (isBlock(child)) {
      flush();
      out.push(...block(child).filter((b) => b !== ""));
    } else run += inline(child);
  }
  flush();
  return out;
}

/** The markdown form of an HTML text (an empty text when nothing readable is in it). */
export function htmlToMarkdown(html: string): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  for (const gone of doc.querySelectorAll("script, style, noscript, head")) gone.remove();
  const body = doc.body;
  const hasBlocks = Array.from(body.childNodes).some(isBlock);
  const text = hasBlocks ? blocks(body).join("\n\n") : Array.from(body.childNodes, inline).join("");
  return text.replace(/\n{3,}/g, "\n\n").trim();
}

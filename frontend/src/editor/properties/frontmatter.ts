// The note's frontmatter block: the lines between a first line `---` and the next line `---`.
import type { Text } from "@codemirror/state";

/** Where the frontmatter block lies. Lines are 1-based; `to` is the end of the closing line. */
export interface FrontmatterBlock {
  from: number;
  to: number;
  openLine: number;
  closeLine: number;
  contentFrom: number;
  contentTo: number;
}

const isFence = (text: string) => text === "---" || text === "---\r";

/** The document's frontmatter block, or null when it has none. */
export function findFrontmatterBlock(doc: Text): FrontmatterBlock | null {
  if (doc.lines < 2 || !isFence(doc.line(1).text)) return null;
  for (let n = 2; n <= doc.lines; n++) {
    const line = doc.line(n);
    if (!isFence(line.text)) continue;
    return {
      from: 0,
      to: line.to,
      openLine: 1,
      closeLine: n,
      contentFrom: doc.line(2).from,
      contentTo: n === 2 ? line.from : doc.line(n - 1).to,
    };
  }
  return null;
}

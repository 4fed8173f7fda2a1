// The page's memory of its last rich copy, and the counter that tells a later copy from an earlier
// one. The native clipboard write carries only text and HTML; this memory lets a paste in the same
// channel restore the copied markdown.

/** The last copy whose pictures went to the clipboard through the host. */
export interface LastRichCopy {
  plain: string;
  markdown: string;
  vault: string;
}

let last: LastRichCopy | null = null;
let copies = 0;

/** Line breaks as LF. */
const normaliseBreaks = (text: string) => text.replace(/\r\n?/g, "\n");

/** Counts a new copy and answers its number. */
export const startCopy = () => ++copies;

/** Whether copy number `n` is still the latest. */
export const isLatestCopy = (n: number) => n === copies;

/** Remembers a copy whose pictures were written through the host. */
export function rememberRichCopy(copy: LastRichCopy): void {
  last = { ...copy, plain: normaliseBreaks(copy.plain) };
}

/** The remembered copy's markdown when `plain` is its text and it came from `vault`. */
export function rememberedMarkdown(plain: string, vault: string | null): string | null {
  if (!last || vault === null || last.vault !== vault) return null;
  return normaliseBreaks(plain) === last.plain ? last.markdown : null;
}

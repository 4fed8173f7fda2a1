/**
 * True for an address that must never reach an attribute the browser follows: after removing every
 * character from U+0000 to U+0020 and lower-casing, it starts with `javascript:` or `vbscript:`, or
 * with `data:` but not `data:image/`. The rich copy uses the same test.
 */
export function isUnsafeUrl(text: string): boolean {
  // eslint-disable-next-line no-control-regex
  const compact = text.replace(/[\u0000-\u0020]/g, "").toLowerCase();
  if (compact.startsWith("javascript:") || compact.startsWith("vbscript:")) return true;
  return compact.startsWith("data:") && !compact.startsWith("data:image/");
}

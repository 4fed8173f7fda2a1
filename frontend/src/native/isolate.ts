/** Unicode isolates mark names in log lines; the host's log scrubber replaces what they enclose. */
const ISOLATE_START = "\u2068";
const ISOLATE_END = "\u2069";

/** Wraps a note name, path or folder in isolates, dropping any isolates it carries. */
export function isolateName(text: string): string {
  return ISOLATE_START + text.replace(/[\u2068\u2069]/g, "") + ISOLATE_END;
}

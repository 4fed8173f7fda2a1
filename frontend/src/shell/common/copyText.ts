import { invoke, transport } from "../../native/transport";

/**
 * Copies `text` as a person's copy is made: in the window through the shell's clipboard operation,
 * which writes at once; else (the serve door has no clipboard of its own) through the browser's.
 * The host's `clipboard_write` is not for this: it only rewrites a copy the page has just made.
 * True when one took it.
 */
export async function copyText(text: string): Promise<boolean> {
  try {
    if (transport().door === "window") await invoke("plugin:clipboard:write-text", { text });
    else await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/**
 * What a Base embed is: the Base file and view (or fenced text) one embed shows, found in a
 * paragraph, and the source it reads notes and Bases from. The embed's widget and the Bases
 * chunk that fills it both read these; this module imports nothing of theirs.
 */
import type { TileSource } from "./baseDom";
import type { BaseNote } from "./values";

/** What an embed reads from, built by the pane for its note. */
export interface BaseSource {
  mapsMode: string;
  /** The path of the note that shows the embed. */
  thisPath: string;
  readBase(path: string): Promise<string | null>;
  notes(): Promise<BaseNote[]>;
  open?: (path: string) => void;
  asset?: (path: string) => string;
  tiles?: TileSource;
  openExternal: (url: string) => void;
}

/** What one embed shows: a Base file (and view), or the text of a fenced block. */
export interface BaseEmbedTarget {
  path: string | null;
  view: string | null;
  text: string | null;
}

const EMBED_LINE = /^!\[\[([^\]#|\n]+\.base)(?:#([^\]|\n]*))?(?:\|[^\]\n]*)?\]\]$/i;

/** The Base a paragraph embeds, when the paragraph is exactly one `![[….base]]` link. */
export function baseEmbedOf(paragraph: string): BaseEmbedTarget | null {
  const m = EMBED_LINE.exec(paragraph.trim());
  if (!m) return null;
  const view = (m[2] ?? "").trim();
  return { path: m[1].trim(), view: view === "" ? null : view, text: null };
}

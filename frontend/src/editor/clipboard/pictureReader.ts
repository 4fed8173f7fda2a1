// The pane's picture reader: turns a picture's source in a note into a channel path and reads it.
import { pictureRead, resolveEmbed } from "../../native/commands";
import type { VaultGuard } from "../../native/guard";
import { hasPictureExtension } from "./pictureTypes";

/** What `resolve_embed` answers for one target. */
export type EmbedResolution =
  { kind: "file"; path: string } | { kind: "ambiguous"; paths: string[] } | { kind: "missing" };

/** Reads a picture's bytes by its source in the note; `vault` is the channel folder. */
export interface PictureReader {
  (source: string): Promise<Uint8Array | null>;
  readonly vault: string | null;
  embed(target: string): Promise<EmbedResolution>;
}

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

/** The channel path of `source` in the note at `notePath`, or null when it names none. */
export function picturePath(source: string, notePath: string): string | null {
  const unusable = (s: string) => s === "" || SCHEME.test(s) || s.includes("\\");
  if (unusable(source)) return null;
  let decoded: string;
  try {
    decoded = decodeURIComponent(source);
  } catch {
    return null;
  }
  if (unusable(decoded) || !hasPictureExtension(decoded)) return null;
  const slash = notePath.lastIndexOf("/");
  const folder = slash < 0 ? [] : notePath.slice(0, slash).split("/");
  const segments = decoded.startsWith("/") ? [] : [...folder];
  for (const segment of decoded.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment.includes(":")) return null;
    if (segment === "..") {
      if (segments.length === 0) return null;
      segments.pop();
    } else segments.push(segment);
  }
  return segments.length ? segments.join("/") : null;
}

/** The reader for the note at `notePath` in the channel `vault`. */
export function createPictureReader(notePath: string, vault: string | null, guard?: VaultGuard): PictureReader {
  const read = async (source: string) => {
    const path = picturePath(source, notePath);
    return path === null ? null : pictureRead(path, guard);
  };
  return Object.assign(read, {
    vault,
    embed: (target: string) => resolveEmbed(target, guard) as Promise<EmbedResolution>,
  });
}

// After a copy: reads the copied pictures and writes the clipboard once more through the host with
// the pictures inlined, but only while the clipboard still holds this copy's text.
import { clipboardWrite } from "../../native/commands";
import type { PictureReader } from "./pictureReader";
import type { RichCopy } from "./richCopy";
import { PICTURE_TYPES, escapeHtml, extensionOf } from "./pictureTypes";
import { isLatestCopy, rememberRichCopy } from "./lastRichCopy";

/** Shows a short message to the user. */
export type Notify = (text: string, tone: "neutral" | "error") => void;

const MAX_BYTES = 33_554_432;
const CHUNK = 32_768;

export const TOO_LARGE = "The pictures were too large to copy, so the text was copied without them.";
export const NOT_COPIED = "The pictures could not be copied, so the text was copied without them.";

/** Writes text and HTML to the clipboard while it still holds `expected`; answers whether it wrote. */
export type ClipboardWriter = (text: string, html: string, expected: string) => Promise<unknown>;

function dataUrl(bytes: Uint8Array, type: string): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return `data:${type};base64,${btoa(binary)}`;
}

async function readOne(reader: PictureReader, src: string, embed: boolean): Promise<Uint8Array | null> {
  try {
    if (embed) {
      const found = await reader.embed(src);
      if (found.kind !== "file") return null;
      return await reader("/" + found.path.split("/").map(encodeURIComponent).join("/"));
    }
    return await reader(src);
  } catch {
    return null;
  }
}

/**
 * The picture pass of copy number `copyNumber`. Stops quietly when a newer copy starts; a failure
 * only tells the user, since the text forms are already on the clipboard.
 */
export async function picturePass(
  copy: RichCopy,
  copyNumber: number,
  reader: PictureReader,
  notify: Notify,
  write: ClipboardWriter = clipboardWrite,
): Promise<void> {
  const read = new Map<string, Promise<Uint8Array | null>>();
  const bytesOf = new Map<string, Uint8Array | null>();
  for (const picture of copy.pictures) {
    const key = `${picture.embed ? "embed" : "src"}\u0000${picture.src}`;
    if (!read.has(key)) read.set(key, readOne(reader, picture.src, picture.embed));
    bytesOf.set(picture.token, await read.get(key)!);
    if (!isLatestCopy(copyNumber)) return;
  }
  let total = 0;
  for (const bytes of new Set(bytesOf.values())) total += bytes?.length ?? 0;
  if (total > MAX_BYTES) {
    notify(TOO_LARGE, "neutral");
    return;
  }
  let html = copy.template;
  let found = 0;
  for (const picture of copy.pictures) {
    const bytes = bytesOf.get(picture.token);
    const type = PICTURE_TYPES[extensionOf(picture.src)];
    if (bytes && type) {
      found++;
      const alt = escapeHtml(picture.alt || picture.shown);
      html = html.replace(picture.token, `<img src="${dataUrl(bytes, type)}" alt="${alt}">`);
    } else html = html.replace(picture.token, escapeHtml(picture.shown));
  }
  if (found === 0 || !isLatestCopy(copyNumber)) return;
  let wrote: unknown;
  try {
    wrote = await write(copy.plain, html, copy.plain);
  } catch {
    notify(NOT_COPIED, "error");
    return;
  }
  if (wrote === true && isLatestCopy(copyNumber) && reader.vault) {
    rememberRichCopy({ plain: copy.plain, markdown: copy.markdown, vault: reader.vault });
  }
}

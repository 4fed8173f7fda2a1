// Saving a picture into a note's channel, as the file tree does for attached files: the bytes go
// to "attachments/" beside the note under a name taken from their hash, never over another file.
import { pictureRead, pictureWrite } from "../../native/commands";
import type { VaultGuard } from "../../native/guard";
import { sha256Hex } from "./sha256Hex";

const KEPT = new Set(["png", "jpg", "jpeg", "gif", "webp", "svg", "avif", "pdf"]);
const REDRAWN = new Set(["heic", "heif", "tif", "tiff", "bmp"]);

/** A saved picture's path from the note's folder ("attachments/<name>"), or the reason it was not saved. */
export type SavedPicture = { path: string } | { error: string };

/** The host's picture commands the saving uses (a test gives its own). */
export interface PictureStore {
  write(relPath: string, bytes: Uint8Array): Promise<unknown>;
  read(relPath: string): Promise<Uint8Array>;
}

const hostStore = (guard?: VaultGuard): PictureStore => ({
  write: (relPath, bytes) => pictureWrite(relPath, null, bytes, guard),
  read: (relPath) => pictureRead(relPath, guard),
});

/** The picture redrawn as PNG, or null when the browser cannot draw it. */
async function redrawAsPng(bytes: Uint8Array): Promise<Uint8Array | null> {
  try {
    const bitmap = await createImageBitmap(new Blob([bytes as Uint8Array<ArrayBuffer>]));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    canvas.getContext("2d")!.drawImage(bitmap, 0, 0);
    return new Uint8Array(await (await canvas.convertToBlob({ type: "image/png" })).arrayBuffer());
  } catch {
    return null;
  }
}

const sameBytes = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((v, i) => v === b[i]);

/**
 * Saves `bytes` (a file with extension `extension`) for the note at `notePath`: under
 * "<note's folder>/attachments/", named by the first 16 bytes of their SHA-256 (with "-2" … "-9"
 * on a clash with other bytes). An identical file already there is taken as saved.
 */
export async function savePicture(
  bytes: Uint8Array,
  extension: string,
  notePath: string,
  store: PictureStore | VaultGuard = undefined,
): Promise<SavedPicture> {
  const pictures = store !== null && typeof store === "object" && "write" in store ? store : hostStore(store);
  let ext = extension.toLowerCase();
  if (REDRAWN.has(ext)) {
    const png = await redrawAsPng(bytes);
    if (png) {
      bytes = png;
      ext = "png";
    } else console.warn(`transcode ${ext}→png failed; keeping original`);
  } else if (!KEPT.has(ext)) return { error: "Only pictures and PDFs can be added to a note" };
  const stem = (await sha256Hex(bytes)).slice(0, 32);
  const slash = notePath.lastIndexOf("/");
  const folder = slash < 0 ? "" : notePath.slice(0, slash + 1);
  for (let n = 1; n <= 9; n++) {
    const name = `${stem}${n === 1 ? "" : `-${n}`}.${ext}`;
    const answer = await pictures.write(`${folder}attachments/${name}`, bytes);
    if (answer === "written") return { path: `attachments/${name}` };
    if (answer === "exists" && sameBytes(await pictures.read(`${folder}attachments/${name}`), bytes)) {
      return { path: `attachments/${name}` };
    }
  }
  return { error: "Could not save the picture: its name is taken in this folder" };
}

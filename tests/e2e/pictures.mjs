// Small picture and PDF files for the browser suite and the page's benchmarks.
import zlib from "node:zlib";

/** A PNG of `width` × `height` pixels of one grey `level`. */
export function png(width, height, level = 128) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 0, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width, level)]);
  const rows = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** A PDF of no pages. */
export const PDF =
  "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

/**
 * Fires a paste of a picture file made of `bytes` on the editor, as the browser does for Ctrl+V;
 * `typed`, when given, is typed in the same moment, before the picture can be saved.
 */
export const pastePicture = (editor, name, type, bytes, typed = "") =>
  editor.evaluate(
    (content, [n, t, b, text]) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(b)], n, { type: t }));
      content.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      if (text) document.execCommand("insertText", false, text);
    },
    [name, type, bytes, typed],
  );

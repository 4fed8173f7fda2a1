// For the sync tests: a Yjs state holding a text.
import * as Y from "yjs";

/** The full state of a fresh document whose "content" holds the text (its own client). */
export function typed(text: string): Uint8Array {
  const doc = new Y.Doc();
  doc.getText("content").insert(0, text);
  return Y.encodeStateAsUpdate(doc);
}

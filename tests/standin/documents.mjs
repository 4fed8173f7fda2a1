// The server copy of each note: one real Yjs document per doc id. Every change bumps its
// channel's sequence number (the marker a channel socket's hello can carry) and is told to the
// listeners: the channel sockets forward it, the live sessions apply it to their open copy.
import { Y } from "./deps.mjs";

/** The document store over `state` (whose notes say which channel a doc belongs to). */
export function createDocuments(state) {
  const docs = new Map(); // docId → Y.Doc
  const changedAt = new Map(); // docId → the channel sequence number of its last change
  const listeners = new Set();

  const get = (docId) => {
    let doc = docs.get(docId);
    if (!doc) {
      doc = new Y.Doc();
      doc.on("update", (update, origin) => {
        const vaultId = state.notes.get(docId)?.vaultId;
        const vault = vaultId && state.vaults.get(vaultId);
        if (vault) changedAt.set(docId, ++vault.seq);
        for (const l of listeners) l(docId, update, origin);
      });
      docs.set(docId, doc);
    }
    return doc;
  };

  return {
    /** The Yjs document of a note, made empty on first use. */
    get,
    has: (docId) => docs.has(docId),
    /** Applies a Yjs (v1) update; `origin` travels to the listeners. */
    apply(docId, update, origin = "server") {
      Y.applyUpdate(get(docId), update, origin);
    },
    /** The full state, or what a client with `stateVector` lacks. */
    encode(docId, stateVector) {
      return Y.encodeStateAsUpdate(get(docId), stateVector);
    },
    stateVector: (docId) => Y.encodeStateVector(get(docId)),
    /** The text of the note's "content" Y.Text (the field the editor binds). */
    text: (docId, field = "content") => get(docId).getText(field).toString(),
    /** Replaces the text of a note's Y.Text as another writer would. */
    setText(docId, text, field = "content", origin = "server") {
      const doc = get(docId);
      doc.transact(() => {
        const t = doc.getText(field);
        t.delete(0, t.length);
        t.insert(0, text);
      }, origin);
    },
    /** True when the server copy holds nothing. */
    isEmpty: (docId) => !docs.has(docId) || Y.encodeStateVector(docs.get(docId)).length <= 1,
    /** The channel sequence number of the note's last change (0: never). */
    changedAt: (docId) => changedAt.get(docId) ?? 0,
    /** Listens to every change: (docId, update, origin). Returns the unsubscribe. */
    onUpdate(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    destroy() {
      for (const d of docs.values()) d.destroy();
      docs.clear();
    },
  };
}

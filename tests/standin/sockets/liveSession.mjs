// The live-session socket "/sync": the server half of the live-session library the page uses
// (token authentication, Yjs sync steps, updates with their acknowledgement, awareness), on
// document "vault:<vaultId>/note:<docId>". Its copies stay in step with the document store
// both ways, so changes made here reach the channel sockets and the other way round.
import { Hocuspocus, Y } from "../deps.mjs";
import * as decoding from "../../../frontend/node_modules/lib0/decoding.js";

const FROM_STORE = { source: "local", skipStoreHooks: true, context: { fromStore: true } };
const nameOf = (vaultId, docId) => `vault:${vaultId}/note:${docId}`;
const docIdOf = (name) => /^vault:[^/]+\/note:(.+)$/.exec(name)?.[1] ?? null;

// The document a client message is for, and whether it carries content (sync step 2 or an update).
function readMessage(message) {
  try {
    const d = decoding.createDecoder(message);
    const name = decoding.readVarString(d);
    const writes = decoding.readVarUint(d) === 0 && decoding.readVarUint(d) !== 0;
    return { name, writes };
  } catch {
    return { name: null, writes: false };
  }
}

/** The live-session handler over the shared state, documents and faults. */
export function createLiveSessions({ state, docs, faults }) {
  const sockets = new Set(); // {ws, connection}

  const hocuspocus = new Hocuspocus({
    quiet: true,
    async onAuthenticate({ token, documentName, connectionConfig }) {
      const claims = state.readSyncToken(token);
      if (!claims || documentName !== nameOf(claims.vaultId, claims.docId)) throw new Error("unauthorised");
      const level = state.accessOf(claims.userId, claims.vaultId);
      if (!level) throw new Error("no access");
      connectionConfig.readOnly = claims.readOnly || level !== "write";
      return { userId: claims.userId, docId: claims.docId };
    },
    async onLoadDocument({ document, documentName }) {
      const docId = docIdOf(documentName);
      if (docId && docs.has(docId)) Y.applyUpdate(document, docs.encode(docId), FROM_STORE);
      return document;
    },
    async onChange({ documentName, update, transactionOrigin }) {
      if (transactionOrigin?.context?.fromStore) return;
      const docId = docIdOf(documentName);
      if (docId) docs.apply(docId, update, "live");
    },
  });

  docs.onUpdate((docId, update, origin) => {
    if (origin === "live") return;
    const vaultId = state.notes.get(docId)?.vaultId;
    const open = vaultId && hocuspocus.documents.get(nameOf(vaultId, docId));
    if (open) Y.applyUpdate(open, update, FROM_STORE);
  });

  return {
    hocuspocus,
    /** Takes a freshly upgraded socket and the web Request of its upgrade. */
    handle(ws, request) {
      const fault = faults.take("WS", "/sync", {});
      const entry = { ws, docIds: new Set() };
      sockets.add(entry);
      if (fault?.close && (fault.on ?? "connect") === "connect") {
        ws.close(fault.close, fault.reason ?? "");
        return;
      }
      const connection = hocuspocus.handleConnection(ws, request);
      entry.connection = connection;
      ws.on("message", (data) => {
        const message = new Uint8Array(data);
        const { name, writes } = readMessage(message);
        if (name) entry.docIds.add(docIdOf(name));
        if (writes) {
          const f = faults.take("WS", "/sync:update", { docId: name ? docIdOf(name) : null });
          if (f?.close) return ws.close(f.close, f.reason ?? "");
        }
        connection.handleMessage(message);
      });
      ws.on("close", (code, reason) => {
        sockets.delete(entry);
        connection.handleClose({ code, reason: reason.toString() });
      });
    },
    /** Closes every live session (or those of one note) with a code and reason. */
    close(code, reason = "", docId) {
      for (const { ws, docIds } of sockets) if (docId === undefined || docIds.has(docId)) ws.close(code, reason);
    },
    count: () => sockets.size,
    stop() {
      for (const { ws } of sockets) ws.terminate();
      hocuspocus.closeConnections?.();
    },
  };
}

// The text hashes of a channel's notes, for comparing a file on disk with the server's copy:
// {notes: [{docId, sha256, lf, crlf}]}, the SHA-256 of the text as it is, with every line break
// made LF, and made CRLF. Ids of other channels and unknown ids are left out.
import crypto from "node:crypto";
import { answer, refuse } from "../router.mjs";

const sha256 = (text) => crypto.createHash("sha256").update(text, "utf8").digest("hex");

export function register(router, { state, docs }) {
  router.add("POST", "/api/vaults/:id/note-hashes", ({ userId, params, body }) => {
    if (!state.vaults.has(params.id)) return refuse(404, "vault_not_found", "Channel not found");
    if (!state.accessOf(userId, params.id)) return refuse(403, "no_access", "You have no access to this channel");
    const ids = Array.isArray(body?.docIds) ? body.docIds : [];
    const notes = ids.flatMap((docId) => {
      if (state.notes.get(docId)?.vaultId !== params.id) return [];
      const text = docs.text(docId);
      const lf = text.replace(/\r\n/g, "\n");
      return [{ docId, sha256: sha256(text), lf: sha256(lf), crlf: sha256(lf.replace(/\n/g, "\r\n")) }];
    });
    return answer(200, { notes });
  });
}

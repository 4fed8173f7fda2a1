// Socket tokens: the channel socket's token and the live-session token (JWT-shaped, with `exp`).
import { answer, refuse } from "../router.mjs";

export function register(router, { state }) {
  router.add("POST", "/api/vault-sync-token", ({ userId, body }) => {
    const vaultId = body?.vaultId ?? "";
    if (!state.vaults.has(vaultId)) return refuse(404, "vault_not_found", "Channel not found");
    if (!state.accessOf(userId, vaultId)) return refuse(403, "no_access", "You have no access to this channel");
    return answer(200, { token: state.mintVaultSyncToken(userId, vaultId) });
  });

  router.add("POST", "/api/sync-token", ({ userId, body }) => {
    const note = state.notes.get(body?.docId ?? "");
    if (!note) return refuse(404, "note_not_found", "Note not found");
    const level = state.accessOf(userId, note.vaultId);
    if (!level) return refuse(403, "no_access", "You have no access to this note");
    const readOnly = level !== "write";
    return answer(200, { token: state.mintSyncToken({ userId, docId: note.docId, vaultId: note.vaultId, readOnly }), readOnly, vaultId: note.vaultId });
  });
}

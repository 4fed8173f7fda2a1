// A channel's former names and its deletion for everyone: forget one former name or all of them,
// and delete the channel with its notes (`onlyIfEmpty` refuses a channel that still has notes).
import { answer, refuse } from "../router.mjs";

export function register(router, { state }) {
  const managed = (userId, id) => {
    const vault = state.vaults.get(id);
    if (!vault || !state.accessOf(userId, id)) return { refused: refuse(404, "vault_not_found", "Channel not found") };
    const role = state.orgs.get(vault.organizationId)?.members.get(userId);
    if (role !== "owner" && role !== "admin")
      return { refused: refuse(403, "not_vault_manager", "Only a manager of this channel can change it") };
    return { vault };
  };

  router.add("DELETE", "/api/vaults/:id/former-names", ({ userId, params, body }) => {
    const { vault, refused } = managed(userId, params.id);
    if (refused) return refused;
    const name = typeof body?.name === "string" ? body.name.trim() : null;
    const same = (a) => a.normalize("NFC").toLowerCase() === name.normalize("NFC").toLowerCase();
    vault.formerNames = name === null ? [] : (vault.formerNames ?? []).filter((n) => !same(n));
    return answer(200, { ok: true });
  });

  router.add("DELETE", "/api/vaults/:id", ({ userId, params, query }) => {
    const { vault, refused } = managed(userId, params.id);
    if (refused) return refused;
    const notes = state.notesOf(vault.id);
    if (query?.get("onlyIfEmpty") === "1" && notes.length > 0) return refuse(409, "vault_not_empty", "The channel has notes");
    for (const note of notes) state.notes.delete(note.docId);
    for (const folder of state.foldersOf(vault.id)) state.folders.delete(folder.id);
    state.vaults.delete(vault.id);
    return answer(200, { ok: true });
  });
}

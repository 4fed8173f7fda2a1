// A channel's own settings: its name (PATCH /api/vaults/:id) and its checkpoints. A checkpoint
// keeps the ids of the notes it saw; a revert that would move later notes to trash answers 409
// `revert_confirm_deletes` with `wouldDelete` until it is repeated with `confirmDeletes`.
import crypto from "node:crypto";
import { answer, refuse } from "../router.mjs";

export function register(router, { state }) {
  const reachable = (userId, id) => (state.accessOf(userId, id) ? state.vaults.get(id) : null);
  const managing = (userId, vault) => ["owner", "admin"].includes(state.orgs.get(vault.organizationId)?.members.get(userId));
  const listOf = (vaultId) => {
    if (!state.checkpoints.has(vaultId)) state.checkpoints.set(vaultId, []);
    return state.checkpoints.get(vaultId);
  };

  router.add("PATCH", "/api/vaults/:id", ({ userId, params, body }) => {
    const vault = reachable(userId, params.id);
    if (!vault) return refuse(404, "vault_not_found", "Channel not found");
    if (typeof body?.name === "string") {
      const name = body.name.trim();
      if (name === "" || name.length > 120) return refuse(400, "invalid_name", "A channel's name can be at most 120 characters.");
      if (!body.forgetOldName) vault.formerNames = [...(vault.formerNames ?? []), vault.name];
      vault.name = name;
    }
    return answer(200, { id: vault.id, name: vault.name, organizationId: vault.organizationId });
  });

  router.add("GET", "/api/vaults/:id/checkpoints", ({ userId, params }) => {
    if (!reachable(userId, params.id)) return refuse(404, "vault_not_found", "Channel not found");
    return answer(200, { checkpoints: listOf(params.id).map(({ noteIds: _, ...shown }) => shown) });
  });

  router.add("POST", "/api/vaults/:id/checkpoints", ({ userId, params, body }) => {
    const vault = reachable(userId, params.id);
    if (!vault) return refuse(404, "vault_not_found", "Channel not found");
    if (!managing(userId, vault)) return refuse(403, "forbidden", "Only a channel owner or admin can create a checkpoint.");
    const notes = state.notesOf(vault.id);
    const checkpoint = {
      id: `cp_${crypto.randomBytes(6).toString("hex")}`,
      label: typeof body?.label === "string" ? body.label : null,
      kind: "manual",
      createdAt: new Date().toISOString(),
      noteCount: notes.length,
      createdByName: state.users.get(userId)?.name || null,
      noteIds: notes.map((n) => n.docId),
    };
    listOf(vault.id).unshift(checkpoint);
    const { noteIds: _, ...shown } = checkpoint;
    return answer(200, shown);
  });

  router.add("DELETE", "/api/vaults/:id/checkpoints/:cp", ({ userId, params }) => {
    const vault = reachable(userId, params.id);
    if (!vault || !managing(userId, vault)) return refuse(404, "vault_not_found", "Channel not found");
    const list = listOf(vault.id);
    const at = list.findIndex((c) => c.id === params.cp);
    if (at < 0) return refuse(404, "checkpoint_not_found", "Checkpoint not found");
    list.splice(at, 1);
    return answer(200, { ok: true });
  });

  router.add("POST", "/api/vaults/:id/checkpoints/:cp/revert", ({ userId, params, body }) => {
    const vault = reachable(userId, params.id);
    if (!vault || !managing(userId, vault)) return refuse(404, "vault_not_found", "Channel not found");
    const checkpoint = listOf(vault.id).find((c) => c.id === params.cp);
    if (!checkpoint) return refuse(404, "checkpoint_not_found", "Checkpoint not found");
    const later = state.notesOf(vault.id).filter((n) => !checkpoint.noteIds.includes(n.docId));
    if (later.length > 0 && !body?.confirmDeletes) {
      return refuse(409, "revert_confirm_deletes", "Reverting would move notes to trash.", { wouldDelete: later.length });
    }
    for (const note of later) state.notes.delete(note.docId);
    return answer(200, { changed: 0, restored: 0, removed: later.length });
  });
}

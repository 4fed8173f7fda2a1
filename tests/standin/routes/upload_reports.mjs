// What the server reports to a channel's owners and admins about people's copies: notes added but
// never uploaded (`state.uploadHealth`: vaultId → {neverUploaded, creators: [{name, count, left}]})
// and writes it holds back (`state.pausedWrites`: vaultId → [{userId, name, left, until, emptied}]),
// which a release lifts. Tests put the reports in place through the state.
import { answer, refuse } from "../router.mjs";

export function register(router, { state }) {
  state.uploadHealth ??= new Map();
  state.pausedWrites ??= new Map();

  const managed = (userId, id) => {
    const vault = state.vaults.get(id);
    if (!vault || !state.accessOf(userId, id)) return { refused: refuse(404, "vault_not_found", "Channel not found") };
    const role = state.orgs.get(vault.organizationId)?.members.get(userId);
    if (role !== "owner" && role !== "admin")
      return { refused: refuse(403, "not_org_admin", "Only an owner or an admin sees this report") };
    return { vault };
  };

  router.add("GET", "/api/vaults/:id/upload-health", ({ userId, params }) => {
    const { refused } = managed(userId, params.id);
    return refused ?? answer(200, state.uploadHealth.get(params.id) ?? { neverUploaded: 0, creators: [] });
  });

  router.add("GET", "/api/vaults/:id/paused-writes", ({ userId, params }) => {
    const { refused } = managed(userId, params.id);
    return refused ?? answer(200, { paused: state.pausedWrites.get(params.id) ?? [] });
  });

  router.add("POST", "/api/vaults/:id/paused-writes/:person/release", ({ userId, params }) => {
    const { refused } = managed(userId, params.id);
    if (refused) return refused;
    const paused = state.pausedWrites.get(params.id) ?? [];
    const left = paused.filter((p) => p.userId !== params.person);
    if (left.length === paused.length) return refuse(404, "not_paused", "Nothing is paused for that person");
    state.pausedWrites.set(params.id, left);
    return answer(200, { released: true });
  });
}

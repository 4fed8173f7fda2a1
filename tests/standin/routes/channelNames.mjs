// Renaming a channel: PATCH /api/vaults/{id} {name, forgetOldName} answers the channel with its
// new name; a channel's former names are kept unless the rename asks to forget the old one.
import { answer, refuse } from "../router.mjs";

export function register(router, { state }) {
  router.add("PATCH", "/api/vaults/:id", ({ userId, params, body }) => {
    const vault = state.vaults.get(params.id);
    if (!vault || !state.accessOf(userId, vault.id))
      return refuse(404, "vault_not_found", "Channel not found");
    if (typeof body?.name === "string") {
      const name = body.name.trim();
      if (name === "") return refuse(400, "bad_name", "A channel needs a name");
      vault.formerNames ??= [];
      if (!body.forgetOldName && vault.name !== name)
        vault.formerNames.push(vault.name);
      vault.name = name;
    }
    return answer(200, {
      id: vault.id,
      name: vault.name,
      organizationId: vault.organizationId,
      formerNames: vault.formerNames ?? [],
    });
  });
}

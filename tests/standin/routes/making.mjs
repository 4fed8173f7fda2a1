// Making and unmaking things on the server: a workspace made from a name and an address that is
// refused while another workspace has it, a channel deleted only while it is empty, and the
// template library with its bundles (state.templates: id → bundle; state.templateLibrary).
import { answer, refuse } from "../router.mjs";
import { orgRecord } from "./workspaces.mjs";

export function register(router, { state }) {
  router.add("POST", "/api/auth/organization/create", ({ userId, body }) => {
    if (!state.authMethods.orgCreation) return refuse(403, "org_creation_off", "Making workspaces is turned off on this server");
    const name = String(body?.name ?? "").trim();
    const slug = String(body?.slug ?? "");
    if (name === "" || !/^[a-z0-9]+(-[a-z0-9]+)*$/.test(slug)) return refuse(400, "invalid_body", "A workspace needs a name and an address");
    if ([...state.orgs.values()].some((o) => o.slug === slug)) {
      return refuse(409, "slug_taken", "A workspace with that slug already exists");
    }
    const org = state.addOrg({ name, ownerId: userId, slug });
    return answer(200, orgRecord(org, userId));
  });

  router.add("DELETE", "/api/vaults/:id", ({ userId, params, query }) => {
    const vault = state.vaults.get(params.id);
    if (!vault || !state.accessOf(userId, vault.id)) return refuse(404, "vault_not_found", "Channel not found");
    const role = state.orgs.get(vault.organizationId)?.members.get(userId);
    if (!["owner", "admin"].includes(role)) return refuse(403, "not_org_admin", "Only an owner or admin can delete a channel");
    const onlyIfEmpty = query.get("onlyIfEmpty") === "1";
    if (onlyIfEmpty && state.notesOf(vault.id).length + state.foldersOf(vault.id).length > 0) {
      return refuse(409, "vault_not_empty", "The channel has notes in it");
    }
    for (const note of state.notesOf(vault.id)) state.notes.delete(note.docId);
    for (const folder of state.foldersOf(vault.id)) state.folders.delete(folder.id);
    state.vaults.delete(vault.id);
    return answer(200, { ok: true });
  });

  router.add("GET", "/api/templates", () =>
    answer(200, {
      library: state.templateLibrary,
      templates: [...state.templates.values()].map((b) => ({ id: b.template.id, name: b.template.name, summary: b.template.summary ?? "" })),
    }),
  );

  router.add("GET", "/api/templates/:id", ({ params }) => {
    const bundle = state.templates.get(params.id);
    return bundle ? answer(200, bundle) : refuse(404, "template_not_found", "No such template");
  });
}

// Making things on the server: a workspace made from a name and an address that is refused while
// another workspace has it, and the template library with its bundles (state.templates: id →
// bundle; state.templateLibrary), and a new channel opened to its whole workspace (its
// `teamAccess` mode). Deleting a channel is the channel settings area's.
import { answer, refuse } from "../router.mjs";
import { orgRecord } from "./workspaces.mjs";
import { accessRules } from "./access.mjs";

// A bundle as the library lists it: the fields the gallery shows, offered to everyone, and the
// channels it makes when it makes several.
const listedTemplate = (b) => ({
  id: b.template.id,
  name: b.template.name,
  summary: b.template.summary ?? "",
  one_line: b.template.one_line ?? "",
  audience: b.template.audience ?? "",
  what_you_get: b.template.what_you_get ?? [],
  group: b.group ?? "work",
  status: "ready",
  visibility: "listed",
  ...(b.pattern ? { pattern: b.pattern } : {}),
});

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

  router.add("GET", "/api/templates", () =>
    answer(200, {
      library: state.templateLibrary,
      templates: [...state.templates.values()].map(listedTemplate),
    }),
  );

  router.add("GET", "/api/templates/:id", ({ params }) => {
    const bundle = state.templates.get(params.id);
    return bundle ? answer(200, bundle) : refuse(404, "template_not_found", "No such template");
  });

  router.add("PUT", "/api/vaults/:id/team-access", ({ userId, params, body }) => {
    const vault = state.vaults.get(params.id);
    if (!vault || !state.accessOf(userId, params.id)) return refuse(404, "vault_not_found", "Channel not found");
    const mode = String(body?.mode ?? "");
    if (!["open", "readonly", "private", "by_request"].includes(mode)) return refuse(400, "invalid_body", "Unknown access mode");
    if (!accessRules(state).mayManage(vault, userId))
      return refuse(403, "not_channel_manager", "Only someone with Full access to this channel can change who has it.");
    vault.teamAccess = mode;
    return answer(200, { mode, cleared: 0, disconnectedDocs: 0, postureChanged: true });
  });
}

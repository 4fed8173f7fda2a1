// Workspaces (organisations) and channels (vaults) as the account sees them.
import { answer, refuse } from "../router.mjs";

/** A workspace with its looks and the account's own choices and profile in it, as saved. */
export const orgRecord = (o, userId) => ({
  id: o.id, name: o.name, slug: o.slug, role: o.members.get(userId), colour: o.colour ?? null, accent: o.accent ?? null, icon: o.icon ?? null,
  personal: o.personal?.get(userId) ?? null, profile: o.profiles?.get(userId) ?? null,
});

// What a workspace without a list of its own answers: the page's built-in list. A test gives a
// workspace its own list by setting `org.fileTypes` (and sends "file-types-changed" on its channels).
const group = (name, kind, extensions) => extensions.map((match) => ({ match, by: "extension", kind, group: name, executable: false }));
const BUILT_IN_FILE_TYPES = {
  version: 0,
  entries: [
    ...group("notes", "text", ["md", "markdown", "mdx", "txt", "html", "htm", "canvas"]),
    ...group("pictures", "file", ["png", "jpg", "jpeg", "gif", "webp", "svg", "avif", "pdf"]),
    ...group("obsidian", "text", ["json", "yaml", "yml", "base"]),
  ],
};

export function register(router, { state }) {
  // Full access: an owner or admin of the workspace, or a whole-channel `manage` share; deleting is
  // for owners and admins (as the delete route allows); `empty` when the channel holds no notes.
  const wholeManage = (v, userId) =>
    [...(state.shares?.values() ?? [])].some((s) => s.resourceType === "vault" && s.resourceId === v.id &&
      s.permission === "manage" && s.principalType === "user" && s.principalId === userId);
  const vaultRecord = (v, userId) => {
    const canManage = ["owner", "admin"].includes(state.orgs.get(v.organizationId)?.members.get(userId));
    return {
      id: v.id, name: v.name, organizationId: v.organizationId, access: state.accessOf(userId, v.id),
      aiAllowed: v.aiAllowed, rootFrozen: v.rootFrozen, myAi: v.myAi?.get(userId) ?? true, icon: v.icon ?? null,
      canManage, fullAccess: canManage || wholeManage(v, userId), canDelete: canManage,
      empty: state.notesOf(v.id).length === 0, peopleCount: v.access.size,
    };
  };
  const visible = (userId) => [...state.vaults.values()].filter((v) => state.accessOf(userId, v.id));

  router.add("GET", "/api/orgs/mine", ({ userId }) => answer(200, { organisations: state.orgsOf(userId).map((o) => orgRecord(o, userId)) }));

  router.add("GET", "/api/vaults", ({ userId }) => answer(200, { vaults: visible(userId).map((v) => vaultRecord(v, userId)) }));

  router.add("POST", "/api/vaults", ({ userId, body }) => {
    const org = state.orgs.get(body?.organizationId ?? "");
    if (!org || !org.members.has(userId)) return refuse(403, "not_org_member", "You are not a member of that workspace");
    const vault = state.addVault({ organizationId: org.id, name: String(body.name ?? "") , access: { [userId]: "write" } });
    return answer(200, vaultRecord(vault, userId));
  });

  router.add("GET", "/api/orgs/:id/vaults", ({ userId, params }) => {
    const org = state.orgs.get(params.id);
    if (!org?.members.has(userId)) return refuse(404, "org_not_found", "Workspace not found");
    return answer(200, { vaults: visible(userId).filter((v) => v.organizationId === org.id).map((v) => vaultRecord(v, userId)) });
  });

  router.add("GET", "/api/orgs/:id/file-types", ({ userId, params }) => {
    const org = state.orgs.get(params.id);
    if (!org?.members.has(userId)) return refuse(404, "org_not_found", "Workspace not found");
    return answer(200, org.fileTypes ?? BUILT_IN_FILE_TYPES);
  });

  router.add("POST", "/api/auth/organization/set-active", ({ session, userId, body }) => {
    const org = state.orgs.get(body?.organizationId ?? "");
    if (!org?.members.has(userId)) return refuse(403, "not_org_member", "You are not a member of that workspace");
    session.activeOrganizationId = org.id;
    return answer(200, orgRecord(org, userId));
  });
}

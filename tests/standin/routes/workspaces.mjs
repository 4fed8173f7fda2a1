// Workspaces (organisations) and channels (vaults) as the account sees them.
import { answer, refuse } from "../router.mjs";

/** A workspace with its looks and the account's own choices and profile in it, as saved. */
export const orgRecord = (o, userId) => ({
  id: o.id, name: o.name, slug: o.slug, role: o.members.get(userId), colour: o.colour ?? null, accent: o.accent ?? null, icon: o.icon ?? null,
  personal: o.personal?.get(userId) ?? null, profile: o.profiles?.get(userId) ?? null,
});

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
      empty: state.notesOf(v.id).length === 0,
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
    return answer(200, org.fileTypes ?? { version: 0, entries: [{ match: "md", by: "extension", kind: "text", group: "notes", executable: false }] });
  });

  router.add("POST", "/api/auth/organization/set-active", ({ session, userId, body }) => {
    const org = state.orgs.get(body?.organizationId ?? "");
    if (!org?.members.has(userId)) return refuse(403, "not_org_member", "You are not a member of that workspace");
    session.activeOrganizationId = org.id;
    return answer(200, orgRecord(org, userId));
  });
}

// A workspace's own page on the server: its logo, the labels its owners and admins give members,
// each member's mark of it in the atlas (work or personal, and which workspace is their home), and
// deleting it for everyone, after which each of its members finds it among their ended workspaces
// (state.endOrg ends one as the test says).
import crypto from "node:crypto";
import { answer, refuse } from "../router.mjs";

const LABEL_MAX = 40;

export function register(router, { state }) {
  const manages = (org, userId) => ["owner", "admin"].includes(org?.members.get(userId));
  const memberOf = (userId, id) => {
    const org = state.orgs.get(id);
    return org?.members.has(userId) ? org : null;
  };
  const lost = () => refuse(404, "org_not_found", "Workspace not found");
  const notAdmin = () => refuse(403, "not_org_admin", "Only an owner or an admin can change the workspace");
  // userId → {home: orgId | null, kinds: Map(orgId → "work" | "personal")}
  state.atlasMarks ??= new Map();
  const marksOf = (userId) => {
    if (!state.atlasMarks.has(userId)) state.atlasMarks.set(userId, { home: null, kinds: new Map() });
    return state.atlasMarks.get(userId);
  };

  router.add("PUT", "/api/orgs/:id/icon", ({ userId, params, raw }) => {
    const org = memberOf(userId, params.id);
    if (!org) return lost();
    if (!manages(org, userId)) return notAdmin();
    if (!raw?.length) return refuse(400, "empty", "The image is empty");
    org.iconBytes = new Uint8Array(raw);
    org.icon = { image: `/api/orgs/${org.id}/icon?v=${crypto.createHash("sha256").update(raw).digest("hex").slice(0, 16)}` };
    return answer(200, { icon: org.icon });
  });

  router.add("GET", "/api/orgs/:id/icon", ({ userId, params }) => {
    const org = memberOf(userId, params.id);
    if (!org?.iconBytes) return refuse(404, "icon_not_found", "No logo");
    return answer(200, org.iconBytes, { "content-type": "image/png" });
  });

  // Owners and admins see every label; anyone else only their own.
  router.add("GET", "/api/orgs/:id/member-labels", ({ userId, params }) => {
    const org = memberOf(userId, params.id);
    if (!org) return lost();
    const all = [...(org.labels ?? new Map()).entries()].map(([u, label]) => ({ userId: u, label }));
    return answer(200, { labels: manages(org, userId) ? all : all.filter((l) => l.userId === userId) });
  });

  router.add("PUT", "/api/orgs/:id/members/:user/label", ({ userId, params, body }) => {
    const org = memberOf(userId, params.id);
    if (!org) return lost();
    if (!manages(org, userId)) return notAdmin();
    if (!org.members.has(params.user)) return refuse(404, "member_not_found", "Member not found");
    const label = typeof body?.label === "string" ? body.label.trim() : "";
    if (label.length > LABEL_MAX) return refuse(400, "label_too_long", `A label is at most ${LABEL_MAX} characters`);
    org.labels ??= new Map();
    if (label === "") org.labels.delete(params.user);
    else org.labels.set(params.user, label);
    return answer(200, { label: label || null });
  });

  router.add("GET", "/api/atlas/context", ({ userId }) => {
    const marks = marksOf(userId);
    return answer(200, {
      workspaces: state.orgsOf(userId).map((o) => ({
        id: o.id,
        name: o.name,
        kind: marks.kinds.get(o.id) ?? "work",
        home: marks.home === o.id,
        ...(o.members.get(userId) === "guest" ? { part: "guest" } : {}),
        ...(o.labels?.has(userId) ? { label: o.labels.get(userId) } : {}),
        // The workspace's channels set by request that the caller is not in; none for a guest.
        by_request:
          o.members.get(userId) === "guest"
            ? []
            : [...state.vaults.values()]
                .filter((v) => v.organizationId === o.id && v.teamAccess === "by_request" && !state.accessOf(userId, v.id))
                .map((v) => ({ id: v.id, name: v.name })),
      })),
    });
  });

  router.add("PUT", "/api/me/workspaces/:id/atlas", ({ userId, params, body }) => {
    const org = memberOf(userId, params.id);
    if (!org) return lost();
    const marks = marksOf(userId);
    if (body?.home === true) {
      if (org.members.get(userId) === "guest") return refuse(403, "guest_home", "A guest's home is a workspace they are a member of");
      marks.home = org.id;
    } else if (body?.kind === "work" || body?.kind === "personal") marks.kinds.set(org.id, body.kind);
    else return refuse(400, "bad_mark", "Say a kind (work or personal) or home");
    return answer(200, { ok: true });
  });

  // userId → the workspaces that ended while they were in them: [{id, name, endedAt}]
  state.endedWorkspaces ??= new Map();
  const end = (org) => {
    for (const v of [...state.vaults.values()]) if (v.organizationId === org.id) state.vaults.delete(v.id);
    for (const i of [...state.invitations.values()]) if (i.organizationId === org.id) state.invitations.delete(i.id);
    state.orgs.delete(org.id);
    for (const s of state.sessions.values()) if (s.activeOrganizationId === org.id) s.activeOrganizationId = null;
    const endedAt = new Date().toISOString();
    for (const member of org.members.keys()) {
      state.endedWorkspaces.set(member, [...(state.endedWorkspaces.get(member) ?? []), { id: org.id, name: org.name, endedAt }]);
    }
  };
  state.endOrg = (id) => {
    const org = state.orgs.get(id);
    if (org) end(org);
  };

  // Deleting: owners only; the channels and invitations of the workspace go with it.
  router.add("DELETE", "/api/orgs/:id", ({ userId, params }) => {
    const org = memberOf(userId, params.id);
    if (!org) return lost();
    if (org.members.get(userId) !== "owner") return refuse(403, "not_org_owner", "Only an owner can delete the workspace");
    end(org);
    return answer(200, { ok: true });
  });

  router.add("GET", "/api/me/ended-workspaces", ({ userId }) =>
    answer(200, { workspaces: state.endedWorkspaces.get(userId) ?? [] }));
}

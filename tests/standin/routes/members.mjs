// Invitations and members of a workspace. An invitation is for one address; accepting it needs
// an account with that address, makes the user a member and gives them every channel of the
// workspace. Managing members needs an owner or an admin.
import crypto from "node:crypto";
import { answer, refuse } from "../router.mjs";

const DAY = 864e5;

export function register(router, { state, channels }) {
  const manages = (org, userId) => ["owner", "admin"].includes(org?.members.get(userId));
  const orgFor = (userId, id) => {
    const org = state.orgs.get(id ?? "");
    return org?.members.has(userId) ? org : null;
  };
  const open = (inv) => inv.status === "pending" && Date.parse(inv.expiresAt) > Date.now();
  const invitationRecord = (inv) => ({
    ...inv,
    organizationName: state.orgs.get(inv.organizationId)?.name ?? null,
    inviterName: state.users.get(inv.inviterId)?.name || null,
    status: inv.status === "pending" && !open(inv) ? "expired" : inv.status,
  });
  const memberRecord = (org, userId) => {
    const user = state.users.get(userId);
    return { id: `${org.id}:${userId}`, userId, organizationId: org.id, role: org.members.get(userId), user: state.publicUser(user) };
  };

  // Tells the workspace's other members on their channel sockets that someone joined, by the name
  // the workspace knows them by (their display name, else their address); never the joiner.
  const announceMember = (org, userId) => {
    const user = state.users.get(userId);
    const name = org.profiles?.get(userId)?.displayName || user?.name || user?.email || "";
    for (const v of state.vaults.values())
      if (v.organizationId === org.id) channels.broadcast(v.id, { t: "member", name }, userId);
  };

  router.add("POST", "/api/auth/organization/invite-member", ({ userId, body }) => {
    const org = orgFor(userId, body?.organizationId);
    if (!org) return refuse(403, "not_org_member", "You are not a member of that workspace");
    if (!manages(org, userId)) return refuse(403, "not_org_admin", "Only an owner or an admin can invite");
    const email = String(body?.email ?? "").trim().toLowerCase();
    if (!/^[^\s@]+@[^\s@]+$/.test(email)) return refuse(400, "invalid_email", "That is not an email address");
    const inv = { id: `inv_${crypto.randomBytes(6).toString("hex")}`, email, role: body?.role ?? "member", organizationId: org.id, inviterId: userId, status: "pending", expiresAt: new Date(Date.now() + 7 * DAY).toISOString() };
    state.invitations.set(inv.id, inv);
    return answer(200, invitationRecord(inv));
  });

  router.add("GET", "/api/auth/organization/list-invitations", ({ userId, query }) => {
    const org = orgFor(userId, query.get("organizationId"));
    if (!org) return refuse(403, "not_org_member", "You are not a member of that workspace");
    return answer(200, [...state.invitations.values()].filter((i) => i.organizationId === org.id && open(i)).map(invitationRecord));
  });

  router.add("GET", "/api/invitations/mine", ({ userId }) => {
    const email = state.users.get(userId).email.toLowerCase();
    return answer(200, { invitations: [...state.invitations.values()].filter((i) => i.email === email && open(i)).map(invitationRecord) });
  });

  router.add("GET", "/api/invitations/:id/preview", ({ params }) => {
    const inv = state.invitations.get(params.id);
    if (!inv) return refuse(404, "invitation_not_found", "Invitation not found");
    const { id, email, role, organizationId, organizationName, inviterName, status, expiresAt } = invitationRecord(inv);
    return answer(200, { id, email, role, organizationId, organizationName, inviterName, status, expiresAt });
  });

  router.add("POST", "/api/invitations/:id/send", ({ userId, params }) => {
    const inv = state.invitations.get(params.id);
    if (!inv || !manages(state.orgs.get(inv.organizationId), userId)) return refuse(404, "invitation_not_found", "Invitation not found");
    inv.sent = (inv.sent ?? 0) + 1;
    return answer(200, { sent: true });
  });

  const decide = (path, act) =>
    router.add("POST", `/api/auth/organization/${path}`, ({ userId, body }) => {
      const inv = state.invitations.get(body?.invitationId ?? "");
      if (!inv || !open(inv)) return refuse(400, "INVITATION_NOT_FOUND", "Invitation not found");
      return act(inv, userId);
    });
  decide("accept-invitation", (inv, userId) => {
    if (state.users.get(userId).email.toLowerCase() !== inv.email) return refuse(403, "NOT_RECIPIENT", "You are not the recipient of the invitation");
    inv.status = "accepted";
    const org = state.orgs.get(inv.organizationId);
    org.members.set(userId, inv.role);
    for (const v of state.vaults.values()) if (v.organizationId === org.id && !v.access.has(userId)) v.access.set(userId, "write");
    announceMember(org, userId);
    return answer(200, { invitation: invitationRecord(inv), member: memberRecord(org, userId) });
  });
  decide("reject-invitation", (inv, userId) => {
    if (state.users.get(userId).email.toLowerCase() !== inv.email) return refuse(403, "NOT_RECIPIENT", "You are not the recipient of the invitation");
    inv.status = "rejected";
    return answer(200, { invitation: invitationRecord(inv) });
  });
  decide("cancel-invitation", (inv, userId) => {
    if (!manages(state.orgs.get(inv.organizationId), userId)) return refuse(403, "not_org_admin", "Only an owner or an admin can cancel");
    inv.status = "canceled";
    return answer(200, { invitation: invitationRecord(inv) });
  });

  router.add("GET", "/api/auth/organization/list-members", ({ userId, query, session }) => {
    const org = orgFor(userId, query.get("organizationId") ?? session.activeOrganizationId);
    if (!org) return refuse(403, "not_org_member", "You are not a member of that workspace");
    return answer(200, { members: [...org.members.keys()].map((u) => memberRecord(org, u)) });
  });

  const managed = (userId, orgId, memberId) => {
    const org = orgFor(userId, orgId);
    if (!org) return { refused: refuse(404, "org_not_found", "Workspace not found") };
    if (!manages(org, userId)) return { refused: refuse(403, "not_org_admin", "Only an owner or an admin can change members") };
    if (!org.members.has(memberId)) return { refused: refuse(404, "member_not_found", "Member not found") };
    if (org.members.get(memberId) === "owner" && [...org.members.values()].filter((r) => r === "owner").length === 1)
      return { refused: refuse(409, "last_owner", "A workspace keeps at least one owner") };
    return { org };
  };
  router.add("PATCH", "/api/orgs/:id/members/:userId", ({ userId, params, body }) => {
    const { org, refused } = managed(userId, params.id, params.userId);
    if (refused) return refused;
    if (!["owner", "admin", "member", "guest"].includes(body?.role)) return refuse(400, "bad_role", "Unknown role");
    org.members.set(params.userId, body.role);
    return answer(200, memberRecord(org, params.userId));
  });
  router.add("DELETE", "/api/orgs/:id/members/:userId", ({ userId, params }) => {
    const { org, refused } = managed(userId, params.id, params.userId);
    if (refused) return refused;
    org.members.delete(params.userId);
    for (const v of state.vaults.values()) if (v.organizationId === org.id) v.access.delete(params.userId);
    return answer(200, { ok: true });
  });
  // Leaving: any member but the last owner; the channels of the workspace go with the membership.
  router.add("POST", "/api/orgs/:id/leave", ({ userId, params }) => {
    const org = orgFor(userId, params.id);
    if (!org) return refuse(404, "org_not_found", "Workspace not found");
    const owners = [...org.members.values()].filter((r) => r === "owner").length;
    if (org.members.get(userId) === "owner" && owners === 1)
      return refuse(409, "last_owner", "A workspace keeps at least one owner");
    org.members.delete(userId);
    for (const v of state.vaults.values()) if (v.organizationId === org.id) v.access.delete(userId);
    return answer(200, { ok: true });
  });
}

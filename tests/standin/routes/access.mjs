// Who reaches a channel: its setting for everyone (`vault.teamAccess`, "open" when never set),
// the people and teams given the whole channel (`state.teams` holds a workspace's teams), the items
// listed for access, guest invitations, and requests for access to a channel shown by request
// (`state.accessRequests`). Whole-channel shares are changed by someone who manages the channel (an
// owner or admin of the workspace, or a `manage` share); every change sends {"t":"reauth"} on the
// channel. A new share answers what it gives today: a block or a lock on the item or a folder above
// it, or a wider grant, may make that differ from what was asked.
import crypto from "node:crypto";
import { answer, refuse } from "../router.mjs";

const LEVEL_OF_MODE = { open: "edit", readonly: "view" };
const EMAIL = /^[^\s@]{1,64}@[^\s@]{1,255}$/;

export function accessRules(state) {
  const roleOf = (vault, userId) => state.orgs.get(vault.organizationId)?.members.get(userId) ?? null;
  const wholeShares = (vaultId) =>
    [...state.shares.values()].filter((s) => s.resourceType === "vault" && s.resourceId === vaultId);
  const mayManage = (vault, userId) =>
    ["owner", "admin"].includes(roleOf(vault, userId)) ||
    wholeShares(vault.id).some((s) => s.principalType === "user" && s.principalId === userId && s.permission === "manage");
  const vaultOfResource = (type, id) =>
    type === "vault" ? id : ((type === "folder" ? state.folders : state.notes).get(id)?.vaultId ?? null);
  return { roleOf, wholeShares, mayManage, vaultOfResource };
}

export function register(router, { state, channels }) {
  state.shares ??= new Map();
  state.guestInvitations ??= new Map(); // id → {id, email, organizationId, grants, invitedBy}
  state.accessRequests ??= new Map(); // id → {id, vaultId, userId, name, email, note, status, reason}
  state.teams ??= new Map(); // id → {id, organizationId, name, members: Set of user ids}
  const rules = accessRules(state);
  const reachable = (userId, id) => {
    const vault = state.vaults.get(id);
    return vault && state.accessOf(userId, id) ? vault : null;
  };

  router.add("GET", "/api/vaults/:id/team-access", ({ userId, params }) => {
    const vault = reachable(userId, params.id);
    if (!vault) return refuse(404, "vault_not_found", "Channel not found");
    const mode = vault.teamAccess ?? "open";
    return answer(200, { mode, grantId: null, overrides: [], description: vault.description ?? null });
  });

  router.add("GET", "/api/vaults/:id/people", ({ userId, params }) => {
    const vault = reachable(userId, params.id);
    if (!vault) return refuse(404, "vault_not_found", "Channel not found");
    const people = rules
      .wholeShares(vault.id)
      .filter((s) => s.principalType === "user")
      .map((s) => ({ name: state.users.get(s.principalId)?.name ?? "", level: s.permission, you: s.principalId === userId }));
    const teams = rules
      .wholeShares(vault.id)
      .filter((s) => s.principalType === "team" && state.teams.has(s.principalId))
      .map((s) => {
        const t = state.teams.get(s.principalId);
        return { name: t.name, level: s.permission, members: t.members.size, yours: t.members.has(userId) };
      });
    return answer(200, { everyone: LEVEL_OF_MODE[vault.teamAccess ?? "open"] ?? null, teams, people });
  });

  router.add("GET", "/api/vaults/:id/teams", ({ userId, params }) => {
    const vault = reachable(userId, params.id);
    if (!vault) return refuse(404, "vault_not_found", "Channel not found");
    const teams = [...state.teams.values()]
      .filter((t) => t.organizationId === vault.organizationId)
      .map((t) => ({ id: t.id, name: t.name, memberCount: t.members.size }));
    return answer(200, { teams });
  });

  router.add("GET", "/api/vaults/:id/access-tree", ({ userId, params }) => {
    if (!reachable(userId, params.id)) return refuse(404, "vault_not_found", "Channel not found");
    return answer(200, {
      folders: state.foldersOf(params.id).map((f) => ({ id: f.id, path: f.path })),
      notes: state.notesOf(params.id).map((n) => ({ id: n.docId, relPath: n.relPath })),
    });
  });

  router.add("POST", "/api/orgs/:id/guest-invitations", ({ userId, params, body }) => {
    const org = state.orgs.get(params.id);
    if (!org || !org.members.has(userId)) return refuse(404, "org_not_found", "Workspace not found");
    if (!["owner", "admin"].includes(org.members.get(userId)))
      return refuse(403, "not_org_admin", "Only an owner or an admin can invite a guest");
    const b = body ?? {};
    const email = String(b.email ?? "").trim().toLowerCase();
    if (!EMAIL.test(email)) return refuse(400, "invalid_email", "Not an email address");
    if (b.permission !== "view" && b.permission !== "edit") return refuse(400, "bad_level", "A guest gets view or edit");
    const vaultId = rules.vaultOfResource(String(b.resourceType ?? ""), String(b.resourceId ?? ""));
    if (vaultId === null || state.vaults.get(vaultId)?.organizationId !== org.id)
      return refuse(404, "unknown_resource", "No such channel, folder or note");
    const known = state.userByEmail(email);
    if (known && org.members.has(known.id)) return refuse(409, "already_member", "Already a member");
    const id = `gi_${crypto.randomBytes(6).toString("hex")}`;
    const grants = [{ resourceType: b.resourceType, resourceId: b.resourceId, permission: b.permission }];
    const invitation = { id, email, organizationId: org.id, grants, invitedBy: userId };
    state.guestInvitations.set(id, invitation);
    return answer(200, { invitation: { email, grants }, link: `https://invite.example.test/guest/${id}` });
  });

  router.add("POST", "/api/vaults/:id/access-requests", ({ userId, params, body }) => {
    const vault = state.vaults.get(params.id);
    const role = vault ? rules.roleOf(vault, userId) : null;
    if (!vault || role === null || role === "guest" || vault.teamAccess !== "by_request")
      return refuse(404, "vault_not_found", "Channel not found");
    const user = state.users.get(userId);
    const request = {
      id: `ar_${crypto.randomBytes(6).toString("hex")}`, vaultId: vault.id, userId, name: user?.name ?? "",
      email: user?.email ?? "", note: typeof body?.note === "string" ? body.note : "", status: "pending", reason: null,
    };
    state.accessRequests.set(request.id, request);
    channels.broadcast(vault.id, { t: "reauth" });
    return answer(200, { request });
  });

  router.add("GET", "/api/vaults/:id/access-requests", ({ userId, params }) => {
    const vault = state.vaults.get(params.id);
    if (!vault || !rules.mayManage(vault, userId)) return refuse(403, "not_channel_manager", "Only someone with Full access to this channel sees its requests.");
    return answer(200, { requests: [...state.accessRequests.values()].filter((r) => r.vaultId === vault.id && r.status === "pending") });
  });

  router.add("GET", "/api/me/access-requests", ({ userId }) =>
    answer(200, {
      requests: [...state.accessRequests.values()]
        .filter((r) => r.userId === userId)
        .map((r) => {
          const vault = state.vaults.get(r.vaultId);
          return { ...r, vaultName: vault?.name ?? null, organizationId: vault?.organizationId ?? null };
        }),
    }),
  );

  router.add("POST", "/api/access-requests/:id/decide", ({ userId, params, body }) => {
    const request = state.accessRequests.get(params.id);
    const vault = request ? state.vaults.get(request.vaultId) : null;
    if (!request || !vault) return refuse(404, "request_not_found", "Request not found");
    if (!rules.mayManage(vault, userId)) return refuse(403, "not_channel_manager", "Only someone with Full access to this channel decides its requests.");
    if (request.status !== "pending") return refuse(409, "already_decided", "That request was already decided.");
    if (body?.decision === "grant") {
      if (body.permission !== "view" && body.permission !== "edit") return refuse(400, "bad_level", "A request is granted at view or edit");
      const share = {
        id: `sh_${crypto.randomBytes(6).toString("hex")}`, resourceType: "vault", resourceId: vault.id,
        principalType: "user", principalId: request.userId, permission: body.permission, createdBy: userId,
      };
      state.shares.set(share.id, share);
      request.status = "granted";
    } else if (body?.decision === "decline") {
      request.status = "declined";
      request.reason = typeof body.reason === "string" && body.reason !== "" ? body.reason : null;
    } else return refuse(400, "bad_decision", "A decision is grant or decline");
    channels.broadcast(vault.id, { t: "reauth" });
    return answer(200, { request });
  });

  router.add("GET", "/api/resolve-access", ({ userId, query }) => {
    const type = query.get("resourceType");
    const id = query.get("resourceId");
    const vault = state.vaults.get(rules.vaultOfResource(type, id) ?? "");
    if (!vault || !rules.mayManage(vault, userId)) return refuse(404, "unknown_resource", "No such folder or note");
    const org = state.orgs.get(vault.organizationId);
    const on = (u, p) =>
      [...state.shares.values()].some((s) => s.resourceType === type && s.resourceId === id && s.principalType === "user" && s.principalId === u && s.permission === p);
    const members = [...org.members].map(([u, role]) => {
      const whole = rules.wholeShares(vault.id).find((s) => s.principalType === "user" && s.principalId === u)?.permission;
      const denied = on(u, "denied");
      const capped = !denied && on(u, "locked");
      const team = LEVEL_OF_MODE[vault.teamAccess ?? "open"] ?? "none";
      const level = denied ? "none" : capped ? "view" : on(u, "edit") || whole === "edit" || whole === "manage" ? "edit" : on(u, "view") || whole === "view" ? "view" : team;
      const user = state.users.get(u);
      return { userId: u, name: user?.name ?? "", email: user?.email ?? "", role, permission: level, denied, capped };
    });
    return answer(200, { members });
  });

  /**
   * Refuses a rule nobody may make: hiding an item from an owner, or holding one at read-only,
   * unless an owner does it (an admin likewise, unless an owner or admin does it); and a change
   * to a whole channel's shares by someone who does not manage it.
   */
  const guard = (userId, share) => {
    const home = state.vaults.get(rules.vaultOfResource(share.resourceType, share.resourceId) ?? "");
    if (home && share.principalType === "user" && (share.permission === "denied" || share.permission === "locked")) {
      const target = rules.roleOf(home, share.principalId);
      const mine = rules.roleOf(home, userId);
      if (target === "owner" && mine !== "owner") return refuse(403, "cannot_restrict_owner", "cannot restrict an owner");
      if (target === "admin" && mine !== "owner" && mine !== "admin")
        return refuse(403, "cannot_restrict_admin", "cannot restrict an admin");
    }
    if (share.resourceType !== "vault") return null;
    const vault = state.vaults.get(share.resourceId);
    if (!vault) return refuse(404, "unknown_resource", "Channel not found");
    if (!rules.mayManage(vault, userId))
      return refuse(403, "not_channel_manager", "Only someone with Full access to this channel can change who has it.");
    if (share.principalType === "user" && share.permission === "manage" && rules.roleOf(vault, share.principalId) === "guest")
      return refuse(400, "bad_level", "A guest is given Can view or Can edit.");
    return null;
  };
  /** The item and the folders above it, nearest first, as [resourceType, id] pairs. */
  const chainOf = (type, id) => {
    const chain = [];
    let folderId = type === "folder" ? id : state.notes.get(id)?.folderId ?? null;
    if (type !== "folder") chain.push([type, id]);
    for (let hops = 0; folderId && hops < 64; hops += 1) {
      chain.push(["folder", folderId]);
      folderId = state.folders.get(folderId)?.parentId ?? null;
    }
    return chain;
  };
  /** What a new share of one person on a folder or note gives them today, apart from the share itself. */
  const effective = (share) => {
    if (share.principalType !== "user" || share.resourceType === "vault") return share.permission;
    if (share.permission !== "view" && share.permission !== "edit") return share.permission;
    const chain = chainOf(share.resourceType, share.resourceId);
    const on = (s) => chain.some(([, id]) => s.resourceId === id && s.resourceType !== "vault");
    const theirs = [...state.shares.values()].filter(
      (s) => s.id !== share.id && on(s) && (s.principalType === "org" || s.principalId === share.principalId),
    );
    if (theirs.some((s) => s.permission === "denied")) return "none";
    if (share.permission === "edit" && theirs.some((s) => s.permission === "locked")) return "view";
    if (share.permission === "view") {
      const vault = state.vaults.get(rules.vaultOfResource(share.resourceType, share.resourceId) ?? "");
      const whole = vault ? rules.wholeShares(vault.id).find((s) => s.principalType === "user" && s.principalId === share.principalId) : null;
      const everyoneEdits = (vault?.teamAccess ?? "open") === "open" && !theirs.some((s) => s.permission === "locked");
      const wider =
        whole?.permission === "edit" || whole?.permission === "manage" || everyoneEdits || theirs.some((s) => s.permission === "edit");
      if (wider) return "edit";
    }
    return share.permission;
  };
  const tell = (share) => {
    const vaultId = rules.vaultOfResource(share.resourceType, share.resourceId);
    if (vaultId !== null) channels.broadcast(vaultId, { t: "reauth" });
  };
  return { guard, tell, effective };
}

// Shares (the locks among them) and the user's own order of workspaces and channels.
import crypto from "node:crypto";
import { answer, refuse } from "../router.mjs";

const PERMISSIONS = new Set(["locked", "denied", "edit", "view", "manage"]);

export function register(router, { state }) {
  state.shares ??= new Map(); // id → {id, resourceType, resourceId, principalType, principalId, permission, createdBy}
  state.railOrders ??= new Map(); // userId → {organisations: [{id, position}], vaults: [{id, position}]}

  router.add("GET", "/api/shares", ({ query }) => {
    const type = query.get("resourceType");
    const id = query.get("resourceId");
    // A channel's shares: those of the channel itself and of its registered folders and notes.
    const vaultOf = (s) =>
      s.resourceType === "vault"
        ? s.resourceId
        : ((s.resourceType === "folder" ? state.folders : state.notes).get(s.resourceId)?.vaultId ?? null);
    const shares = [...state.shares.values()].filter((s) =>
      type === "vault" ? vaultOf(s) === id : s.resourceType === type && s.resourceId === id,
    );
    return answer(200, { shares });
  });

  router.add("POST", "/api/shares", ({ userId, body }) => {
    const b = body ?? {};
    if (typeof b.resourceType !== "string" || typeof b.resourceId !== "string" || !PERMISSIONS.has(b.permission))
      return refuse(400, "bad_share", "A share needs a resource and a permission");
    if (b.principalType !== "org" && b.principalType !== "user") return refuse(400, "bad_principal");
    const share = {
      id: `sh_${crypto.randomBytes(6).toString("hex")}`,
      resourceType: b.resourceType,
      resourceId: b.resourceId,
      principalType: b.principalType,
      principalId: b.principalId ?? null,
      permission: b.permission,
      createdBy: userId,
    };
    state.shares.set(share.id, share);
    return answer(200, share);
  });

  router.add("DELETE", "/api/shares/:id", ({ params }) => {
    if (!state.shares.delete(params.id)) return refuse(404, "share_not_found", "Share not found");
    return answer(200, { ok: true });
  });

  router.add("PUT", "/api/me/rail-order", ({ userId, body }) => {
    const saved = state.railOrders.get(userId) ?? { organisations: [], vaults: [] };
    const rows = (list) => (Array.isArray(list) ? list.map((r) => ({ id: String(r.id), position: Number(r.position) })) : null);
    const orgs = rows(body?.organisations);
    const vaults = rows(body?.vaults);
    if (orgs === null && vaults === null) return refuse(400, "bad_order", "An order needs organisations or vaults");
    if (orgs !== null) saved.organisations = orgs;
    if (vaults !== null) {
      const others = saved.vaults.filter((v) => !vaults.some((n) => n.id === v.id));
      saved.vaults = [...others, ...vaults];
    }
    state.railOrders.set(userId, saved);
    return answer(200, saved);
  });
}

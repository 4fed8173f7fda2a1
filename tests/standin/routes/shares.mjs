// Shares (the locks among them) and the user's own order of workspaces and channels; who
// reaches a channel is in access.mjs, which also guards changes to whole-channel shares.
import crypto from "node:crypto";
import { answer, refuse } from "../router.mjs";
import * as access from "./access.mjs";

const PERMISSIONS = new Set(["locked", "denied", "edit", "view", "manage"]);

export function register(router, context) {
  const { state } = context;
  state.shares ??= new Map(); // id → {id, resourceType, resourceId, principalType, principalId, permission, createdBy}
  const { guard, tell, effective } = access.register(router, context);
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
    if (!["org", "user", "team"].includes(b.principalType)) return refuse(400, "bad_principal");
    const share = {
      id: `sh_${crypto.randomBytes(6).toString("hex")}`,
      resourceType: b.resourceType,
      resourceId: b.resourceId,
      principalType: b.principalType,
      principalId: b.principalId ?? null,
      permission: b.permission,
      createdBy: userId,
    };
    const refused = guard(userId, share);
    if (refused) return refused;
    state.shares.set(share.id, share);
    tell(share);
    return answer(200, { ...share, effectivePermission: effective(share) });
  });

  router.add("DELETE", "/api/shares/:id", ({ userId, params }) => {
    const share = state.shares.get(params.id);
    if (!share) return refuse(404, "share_not_found", "Share not found");
    const refused = guard(userId, share);
    if (refused) return refused;
    state.shares.delete(params.id);
    tell(share);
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

// Workspace and channel settings: a workspace's name, colour and accent, its defaults for new
// channels, each member's personal choices and profile with its photo; a channel's top-level lock, AI reach, the member's own AI choice and icon (its image read back by any member).
import crypto from "node:crypto";
import { answer, refuse } from "../router.mjs";
import { orgRecord } from "./workspaces.mjs";

export function register(router, { state }) {
  const manages = (org, userId) => ["owner", "admin"].includes(org?.members.get(userId));
  const member = (userId, id) => {
    const org = state.orgs.get(id);
    return org?.members.has(userId) ? org : null;
  };
  const managed = (userId, id) => {
    const org = member(userId, id);
    if (!org) return { refused: refuse(404, "org_not_found", "Workspace not found") };
    if (!manages(org, userId)) return { refused: refuse(403, "not_org_admin", "Only an owner or an admin can change the workspace") };
    return { org };
  };

  router.add("PUT", "/api/orgs/:id/name", ({ userId, params, body }) => {
    const { org, refused } = managed(userId, params.id);
    if (refused) return refused;
    const name = String(body?.name ?? "").trim();
    if (!name) return refuse(400, "bad_name", "A workspace needs a name");
    org.name = name;
    return answer(200, { name: orgRecord(org, userId) });
  });

  router.add("PUT", "/api/orgs/:id/colour", ({ userId, params, body }) => {
    const { org, refused } = managed(userId, params.id);
    if (refused) return refused;
    org.colour = body?.colour ?? null;
    if (body && "accent" in body) org.accent = body.accent ?? null;
    return answer(200, { colour: orgRecord(org, userId) });
  });

  // The workspace's defaults for new channels: who can open one, and whether AI reaches it.
  const POSTURES = ["private", "by_request", "readonly", "open"];
  const channelDefaults = (org) => ({ defaultChannelPosture: org.defaultChannelPosture ?? "private", aiOn: org.aiOn ?? true });
  router.add("GET", "/api/orgs/:id/channel-defaults", ({ userId, params }) => {
    const org = member(userId, params.id);
    if (!org) return refuse(404, "org_not_found", "Workspace not found");
    return answer(200, channelDefaults(org));
  });
  router.add("PUT", "/api/orgs/:id/channel-defaults", ({ userId, params, body }) => {
    const { org, refused } = managed(userId, params.id);
    if (refused) return refused;
    if (!POSTURES.includes(body?.defaultChannelPosture)) return refuse(400, "bad_posture", "That is not a way to open a channel");
    org.defaultChannelPosture = body.defaultChannelPosture;
    return answer(200, channelDefaults(org));
  });

  router.add("GET", "/api/orgs/:id/ai-default", ({ userId, params }) => {
    const org = member(userId, params.id);
    if (!org) return refuse(404, "org_not_found", "Workspace not found");
    return answer(200, { on: org.aiOn ?? true });
  });
  router.add("PUT", "/api/orgs/:id/ai-default", ({ userId, params, body }) => {
    const { org, refused } = managed(userId, params.id);
    if (refused) return refused;
    if (typeof body?.on !== "boolean") return refuse(400, "bad_value", "Say on or off");
    org.aiOn = body.on;
    return answer(200, { on: org.aiOn });
  });

  router.add("PUT", "/api/orgs/:id/personal", ({ userId, params, body }) => {
    const org = member(userId, params.id);
    if (!org) return refuse(404, "org_not_found", "Workspace not found");
    org.personal ??= new Map();
    org.personal.set(userId, { ...(org.personal.get(userId) ?? {}), ...(body ?? {}) });
    return answer(200, { personal: orgRecord(org, userId) });
  });

  router.add("GET", "/api/orgs/:id/profiles", ({ userId, params }) => {
    const org = member(userId, params.id);
    if (!org) return refuse(404, "org_not_found", "Workspace not found");
    return answer(200, { profiles: [...org.members.keys()].map((u) => ({ userId: u, ...(org.profiles?.get(u) ?? {}) })) });
  });

  router.add("PUT", "/api/orgs/:id/profile", ({ userId, params, body }) => {
    const org = member(userId, params.id);
    if (!org) return refuse(404, "org_not_found", "Workspace not found");
    org.profiles ??= new Map();
    const profile = { ...(org.profiles.get(userId) ?? {}), displayName: body?.displayName ?? null, jobTitle: body?.jobTitle ?? null };
    org.profiles.set(userId, profile);
    return answer(200, { profile: { userId, ...profile } });
  });

  router.add("PUT", "/api/orgs/:id/profile/photo", ({ userId, params, raw, headers }) => {
    const org = member(userId, params.id);
    if (!org) return refuse(404, "org_not_found", "Workspace not found");
    if (raw.length === 0) return refuse(400, "empty", "The picture is empty");
    const profile = state.setProfilePhoto(org.id, userId, raw, headers["content-type"] || "image/png");
    return answer(200, { profile: { userId, ...profile } });
  });

  router.add("DELETE", "/api/orgs/:id/profile/photo", ({ userId, params }) => {
    const org = member(userId, params.id);
    if (!org) return refuse(404, "org_not_found", "Workspace not found");
    org.photos?.delete(userId);
    const { image: _image, ...rest } = org.profiles?.get(userId) ?? {};
    org.profiles?.set(userId, rest);
    return answer(200, { ok: true });
  });

  router.add("GET", "/api/orgs/:id/members/:user/profile/photo", ({ userId, params }) => {
    const org = member(userId, params.id);
    const photo = org?.photos?.get(params.user);
    if (!photo) return refuse(404, "photo_not_found", "No photo");
    return answer(200, photo.bytes, { "content-type": photo.type });
  });

  const channel = (userId, id, manage = false) => {
    const vault = state.vaults.get(id);
    if (!vault || !state.accessOf(userId, id)) return { refused: refuse(404, "vault_not_found", "Channel not found") };
    if (manage && !manages(state.orgs.get(vault.organizationId), userId))
      return { refused: refuse(403, "not_vault_manager", "Only a manager of this channel can change it") };
    return { vault };
  };
  const vaultRecord = (v, userId) => ({ id: v.id, name: v.name, organizationId: v.organizationId, rootFrozen: v.rootFrozen, aiAllowed: v.aiAllowed, myAi: v.myAi?.get(userId) ?? true, icon: v.icon ?? null, formerNames: v.formerNames ?? [] });

  router.add("PATCH", "/api/vaults/:id", ({ userId, params, body }) => {
    const { vault, refused } = channel(userId, params.id, true);
    if (refused) return refused;
    for (const key of ["rootFrozen", "aiAllowed"]) if (body && typeof body[key] === "boolean") vault[key] = body[key];
    if (typeof body?.name === "string") {
      const name = body.name.trim();
      if (name === "" || name.length > 120) return refuse(400, "invalid_name", "A channel's name can be at most 120 characters.");
      // The old name is kept for links made before the rename unless the caller asks to forget it.
      if (!body.forgetOldName && name !== vault.name) vault.formerNames = [...(vault.formerNames ?? []), vault.name];
      vault.name = name;
    }
    return answer(200, vaultRecord(vault, userId));
  });

  router.add("PUT", "/api/vaults/:id/my-ai", ({ userId, params, body }) => {
    const { vault, refused } = channel(userId, params.id);
    if (refused) return refused;
    vault.myAi ??= new Map();
    vault.myAi.set(userId, body?.on === true);
    return answer(200, vaultRecord(vault, userId));
  });

  router.add("PUT", "/api/vaults/:id/icon", ({ userId, params, body }) => {
    const { vault, refused } = channel(userId, params.id, true);
    if (refused) return refused;
    vault.icon = { glyph: body?.glyph ?? null, colour: body?.colour ?? null };
    return answer(200, { icon: vault.icon });
  });

  router.add("PUT", "/api/vaults/:id/icon/image", ({ userId, params, raw }) => {
    const { vault, refused } = channel(userId, params.id, true);
    if (refused) return refused;
    if (!raw?.length) return refuse(400, "empty", "The image is empty");
    vault.iconImage = raw;
    vault.icon = { image: `/api/vaults/${vault.id}/icon/image?v=${crypto.createHash("sha256").update(raw).digest("hex").slice(0, 16)}` };
    return answer(200, { icon: vault.icon });
  });

  router.add("GET", "/api/vaults/:id/icon/image", ({ userId, params }) => {
    const { vault, refused } = channel(userId, params.id);
    if (refused) return refused;
    if (!vault.iconImage) return refuse(404, "icon_not_found", "No icon image");
    return answer(200, new Uint8Array(vault.iconImage), { "content-type": "image/png" });
  });

  router.add("DELETE", "/api/vaults/:id/icon", ({ userId, params }) => {
    const { vault, refused } = channel(userId, params.id, true);
    if (refused) return refused;
    vault.icon = null;
    return answer(200, { ok: true });
  });
}

// A channel's pictures (and other binary files): listed, uploaded raw, replaced, moved and
// deleted with the hash the writer last saw (`x-base-sha256`), and read back as bytes. A picture's
// path is its folder's path and its name; `addPicture` puts one in place for a test. The check of
// pictures at a channel's top level answers what `setPictureCheck` put in place; a movable item
// moves beside its note into its `target` folder. Every change of a picture sends {"t":"registry"}
// on the channel's sockets.
import crypto from "node:crypto";
import { answer, refuse } from "../router.mjs";

const sha256 = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");
const publicPicture = ({ bytes, vaultId, ...rest }) => rest;

/** Puts a picture in a channel as a teammate's upload would: {id, path, sha256, size, folderId}. */
export function addPicture(state, { vaultId, path, bytes, folderId = null }) {
  // A Buffer is kept as it is, not copied: a request's body is one of its own.
  const data = Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes);
  // randomUUID draws on a pool of random bytes kept ready; randomBytes asks the system each time.
  const picture = { id: `pic_${crypto.randomUUID().replaceAll("-", "").slice(0, 12)}`, vaultId, path, folderId, sha256: sha256(data), size: data.length, bytes: data };
  state.pictures.set(picture.id, picture);
  return publicPicture(picture);
}

/**
 * Puts the picture check of channel `vaultId` in place: `items` as the check answers them
 * ({id, name, folder, notes: [{title, path}], target, status: "movable" | "taken" | "ambiguous" |
 * "spread", folders}) and `hidden`, the number shown only in notes the asker cannot open.
 */
export function setPictureCheck(state, vaultId, { items = [], hidden = 0, done = false } = {}) {
  state.pictureChecks.set(vaultId, { items, hidden, done });
}

export function register(router, { state, channels }) {
  // Members' computers learn of a changed picture as of any other change of the channel's registry.
  const changed = (vaultId, out) => {
    channels?.broadcast(vaultId, { t: "registry" });
    return out;
  };
  const picturesOf = (vaultId) => [...state.pictures.values()].filter((p) => p.vaultId === vaultId);
  // Each picture's path in lower case, made again once its path changes.
  const keys = new WeakMap();
  const keyOf = (p) => {
    let known = keys.get(p);
    if (known?.path !== p.path) keys.set(p, (known = { path: p.path, key: p.path.toLowerCase() }));
    return known.key;
  };
  const atPath = (vaultId, path, self) => {
    const key = path.toLowerCase();
    for (const p of state.pictures.values()) if (p.vaultId === vaultId && p.id !== self && keyOf(p) === key) return p;
    return undefined;
  };
  /** The path of `name` in folder `folderId` (null: the top), or null when the folder is unknown. */
  const pathIn = (vaultId, folderId, name) => {
    if (!folderId) return name;
    const folder = state.folders.get(folderId);
    return folder && folder.vaultId === vaultId ? `${folder.path}/${name}` : null;
  };
  const validName = (name) => typeof name === "string" && name !== "" && !/[/\\]/.test(name) && name !== "." && name !== "..";
  /** The picture a write names, or the refusal: unknown id, no write access, or a stale base hash. */
  const writable = ({ userId, params, headers }) => {
    const picture = state.pictures.get(params.id);
    if (!picture || !state.accessOf(userId, picture.vaultId)) return { out: refuse(404, "picture_not_found", "Picture not found") };
    if (state.accessOf(userId, picture.vaultId) !== "write") return { out: refuse(403, "root_not_writable", "You cannot write in this channel") };
    if (headers["x-base-sha256"] !== picture.sha256) {
      return { out: refuse(409, "picture_changed", "The picture changed on the server", { picture: publicPicture(picture) }) };
    }
    return { picture };
  };
  const setBytes = (picture, raw) => {
    picture.bytes = Buffer.isBuffer(raw) ? raw : Buffer.from(raw);
    picture.sha256 = sha256(picture.bytes);
    picture.size = picture.bytes.length;
  };

  router.add("GET", "/api/vaults/:id/pictures", ({ userId, params }) => {
    if (!state.vaults.has(params.id)) return refuse(404, "vault_not_found", "Channel not found");
    if (!state.accessOf(userId, params.id)) return refuse(403, "no_access", "You have no access to this channel");
    return answer(200, { pictures: picturesOf(params.id).map(publicPicture) });
  });

  router.add("POST", "/api/vaults/:id/pictures", ({ userId, params, headers, raw }) => {
    const vaultId = params.id;
    if (!state.vaults.has(vaultId)) return refuse(404, "vault_not_found", "Channel not found");
    if (state.accessOf(userId, vaultId) !== "write") return refuse(403, "root_not_writable", "You cannot write in this channel");
    let name;
    try {
      name = decodeURIComponent(headers["x-name"] ?? "");
    } catch {
      name = "";
    }
    if (!validName(name)) return refuse(400, "bad_name", "The file name is not valid");
    if (raw.length === 0) return refuse(400, "empty", "The file is empty");
    const path = pathIn(vaultId, headers["x-folder-id"] ?? null, name);
    if (path === null) return refuse(409, "folder_changed", "The folder is not on the server");
    const taken = atPath(vaultId, path);
    if (taken) return refuse(409, "name_taken", "A file already has that name", { picture: publicPicture(taken) });
    return changed(vaultId, answer(201, { picture: addPicture(state, { vaultId, path, bytes: raw, folderId: headers["x-folder-id"] ?? null }) }));
  });

  router.add("GET", "/api/pictures/:id", ({ userId, params }) => {
    const picture = state.pictures.get(params.id);
    if (!picture || !state.accessOf(userId, picture.vaultId)) return refuse(404, "picture_not_found", "Picture not found");
    return answer(200, picture.bytes);
  });

  router.add("PUT", "/api/pictures/:id", (call) => {
    const { picture, out } = writable(call);
    if (out) return out;
    if (call.raw.length === 0) return refuse(400, "empty", "The file is empty");
    setBytes(picture, call.raw);
    return changed(picture.vaultId, answer(200, { picture: publicPicture(picture) }));
  });

  router.add("DELETE", "/api/pictures/:id", (call) => {
    const { picture, out } = writable(call);
    if (out) return out;
    state.pictures.delete(picture.id);
    return changed(picture.vaultId, answer(200, { ok: true }));
  });

  router.add("POST", "/api/pictures/:id/move", (call) => {
    const { picture, out } = writable(call);
    if (out) return out;
    const { folderId = null, name } = call.body ?? {};
    if (!validName(name)) return refuse(400, "bad_name", "The file name is not valid");
    const path = pathIn(picture.vaultId, folderId, name);
    if (path === null) return refuse(409, "folder_changed", "The folder is not on the server");
    const taken = atPath(picture.vaultId, path, picture.id);
    if (taken) return refuse(409, "name_taken", "A file already has that name", { picture: publicPicture(taken) });
    Object.assign(picture, { path, folderId });
    return changed(picture.vaultId, answer(200, { picture: publicPicture(picture) }));
  });

  const checkOf = (vaultId) => state.pictureChecks.get(vaultId) ?? { items: [], hidden: 0, done: false };
  const checkable = ({ userId, params }) => {
    if (!state.vaults.has(params.id)) return refuse(404, "vault_not_found", "Channel not found");
    if (!state.accessOf(userId, params.id)) return refuse(403, "no_access", "You have no access to this channel");
    return null;
  };

  router.add("GET", "/api/vaults/:id/picture-check", (call) => {
    const out = checkable(call);
    if (out) return out;
    const { items, hidden, done } = checkOf(call.params.id);
    return answer(200, { done, hidden, items });
  });

  router.add("POST", "/api/vaults/:id/picture-check/done", (call) => {
    const out = checkable(call);
    if (out) return out;
    state.pictureChecks.set(call.params.id, { ...checkOf(call.params.id), done: true });
    return answer(200, { ok: true });
  });

  router.add("POST", "/api/pictures/:id/move-beside-note", ({ userId, params }) => {
    const picture = state.pictures.get(params.id);
    if (!picture || !state.accessOf(userId, picture.vaultId)) return refuse(404, "picture_not_found", "Picture not found");
    if (state.accessOf(userId, picture.vaultId) !== "write") return refuse(403, "root_not_writable", "You cannot write in this channel");
    const item = checkOf(picture.vaultId).items.find((i) => i.id === picture.id);
    if (!item || item.status !== "movable") return refuse(409, "not_movable", "This picture cannot be moved beside its note");
    const path = `${item.target}/${picture.path.split("/").pop()}`;
    const taken = atPath(picture.vaultId, path, picture.id);
    if (taken) return refuse(409, "name_taken", `A picture of this name is already in ${item.target}`, { picture: publicPicture(taken) });
    const folder = [...state.folders.values()].find((f) => f.vaultId === picture.vaultId && f.path === item.target);
    Object.assign(picture, { path, folderId: folder?.id ?? null });
    return answer(200, { picture: publicPicture(picture) });
  });
}

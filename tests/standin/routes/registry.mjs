// The note and folder registries of a channel. Every change sends {"t":"registry"} on the
// channel's sockets.
import crypto from "node:crypto";
import { answer, refuse } from "../router.mjs";

export function register(router, { state, docs, channels }) {
  const canRead = (userId, vaultId) => !!state.accessOf(userId, vaultId);
  const canWrite = (userId, vaultId) => state.accessOf(userId, vaultId) === "write";
  const changed = (vaultId) => channels.broadcast(vaultId, { t: "registry" });
  // A path another note or folder of the channel has (compared without case).
  const pathTaken = (vaultId, path, self) =>
    state.notesOf(vaultId).some((n) => n.docId !== self && n.relPath.toLowerCase() === path.toLowerCase()) ||
    state.foldersOf(vaultId).some((f) => f.id !== self && f.path.toLowerCase() === path.toLowerCase());
  // The ids deleted from a channel's registries, listed with them as tombstones.
  const deadOf = (vaultId) => {
    if (!state.tombstones.has(vaultId)) state.tombstones.set(vaultId, { notes: new Set(), folders: new Set() });
    return state.tombstones.get(vaultId);
  };
  const noteRecord = ({ revision, vaultId, title, ...rest }) => ({ ...rest, revision });

  router.add("GET", "/api/notes", ({ userId, query }) => {
    const vaultId = query.get("vaultId") ?? "";
    if (!state.vaults.has(vaultId)) return refuse(404, "vault_not_found", "Channel not found");
    if (!canRead(userId, vaultId)) return refuse(403, "no_access", "You have no access to this channel");
    return answer(200, { notes: state.notesOf(vaultId).map(noteRecord), tombstones: [...deadOf(vaultId).notes] });
  });

  router.add("POST", "/api/notes", ({ userId, body }) => {
    const { vaultId, relPath, folderId = null, title = null, docId } = body ?? {};
    if (!state.vaults.has(vaultId)) return refuse(404, "vault_not_found", "Channel not found");
    if (!canWrite(userId, vaultId)) return refuse(403, "root_not_writable", "You cannot write in this channel");
    const existing = docId && state.notes.get(docId);
    if (existing) {
      if (existing.vaultId !== vaultId) return refuse(409, "doc_id_conflict", "That note id is taken");
      return answer(200, noteRecord(existing));
    }
    const atPath = state.notesOf(vaultId).find((n) => n.relPath === relPath);
    if (atPath) return refuse(409, "path_taken", "A note already has that path");
    const note = state.addNote({ vaultId, relPath, folderId, title, docId: docId ?? crypto.randomUUID(), createdBy: userId });
    deadOf(vaultId).notes.delete(note.docId);
    changed(vaultId);
    return answer(201, noteRecord(note));
  });

  router.add("PATCH", "/api/notes/:docId", ({ userId, params, body }) => {
    const note = state.notes.get(params.docId);
    if (!note || !canRead(userId, note.vaultId)) return refuse(404, "note_not_found", "Note not found");
    if (!canWrite(userId, note.vaultId)) return refuse(403, "root_not_writable", "You cannot write in this channel");
    if (typeof body?.relPath === "string" && pathTaken(note.vaultId, body.relPath, note.docId)) {
      return refuse(409, "path_taken", "Something already has that path");
    }
    if (typeof body?.relPath === "string") state.moveNote(note, body.relPath);
    for (const key of ["folderId", "color", "executable"]) if (body && key in body) note[key] = body[key];
    note.revision += 1;
    changed(note.vaultId);
    return answer(200, noteRecord(note));
  });

  router.add("DELETE", "/api/notes/:docId", ({ userId, params, query }) => {
    const note = state.notes.get(params.docId);
    if (!note || !canRead(userId, note.vaultId)) return refuse(404, "note_not_found", "Note not found");
    if (!canWrite(userId, note.vaultId)) return refuse(403, "root_not_writable", "You cannot write in this channel");
    // The revision a delete expects: the note's record revision, or the SHA-256 of the text the
    // client last knew (hexadecimal), which a teammate's edit since then no longer matches.
    const expected = query.get("expectedRevision");
    const textRevision = () => crypto.createHash("sha256").update(docs.text(note.docId), "utf8").digest("hex");
    const current = expected !== null && /^[0-9a-f]{64}$/i.test(expected) ? textRevision() : String(note.revision);
    if (expected !== null && expected.toLowerCase() !== current) return refuse(409, "note_changed", "The note changed on the server");
    state.notes.delete(note.docId);
    deadOf(note.vaultId).notes.add(note.docId);
    changed(note.vaultId);
    return answer(200, { ok: true });
  });

  router.add("GET", "/api/folders", ({ userId, query }) => {
    const vaultId = query.get("vaultId") ?? "";
    if (!state.vaults.has(vaultId)) return refuse(404, "vault_not_found", "Channel not found");
    if (!canRead(userId, vaultId)) return refuse(403, "no_access", "You have no access to this channel");
    return answer(200, { folders: state.foldersOf(vaultId).map(({ vaultId: _, ...f }) => f), tombstones: [...deadOf(vaultId).folders] });
  });

  router.add("POST", "/api/folders", ({ userId, body }) => {
    const { vaultId, name, path, parentId = null } = body ?? {};
    if (!state.vaults.has(vaultId)) return refuse(404, "vault_not_found", "Channel not found");
    if (!canWrite(userId, vaultId)) return refuse(403, "root_not_writable", "You cannot write in this channel");
    const same = state.foldersOf(vaultId).find((f) => f.path === path);
    if (same) return answer(200, { id: same.id, path: same.path });
    const folder = { id: crypto.randomUUID(), vaultId, name, path, parentId, color: null };
    state.folders.set(folder.id, folder);
    changed(vaultId);
    return answer(200, { id: folder.id, path: folder.path });
  });

  router.add("PATCH", "/api/folders/:id", ({ userId, params, body }) => {
    const folder = state.folders.get(params.id);
    if (!folder || !canRead(userId, folder.vaultId)) return refuse(404, "folder_not_found", "Folder not found");
    if (!canWrite(userId, folder.vaultId)) return refuse(403, "root_not_writable", "You cannot write in this channel");
    const from = folder.path;
    if (typeof body?.path === "string" && pathTaken(folder.vaultId, body.path, folder.id)) {
      return refuse(409, "path_taken", "Something already has that path");
    }
    for (const key of ["name", "path", "parentId", "color"]) if (body && key in body) folder[key] = body[key];
    // What was under the folder moves with it.
    const moved = (p) => folder.path + p.slice(from.length);
    for (const f of state.foldersOf(folder.vaultId)) if (f !== folder && f.path.startsWith(`${from}/`)) f.path = moved(f.path);
    for (const n of state.notesOf(folder.vaultId)) if (n.relPath.startsWith(`${from}/`)) state.moveNote(n, moved(n.relPath));
    changed(folder.vaultId);
    return answer(200, { id: folder.id, path: folder.path });
  });

  router.add("DELETE", "/api/folders/:id", ({ userId, params, body }) => {
    const folder = state.folders.get(params.id);
    if (!folder || !canRead(userId, folder.vaultId)) return refuse(404, "folder_not_found", "Folder not found");
    if (!canWrite(userId, folder.vaultId)) return refuse(403, "root_not_writable", "You cannot write in this channel");
    const under = (path) => path === folder.path || path.startsWith(`${folder.path}/`);
    const notes = state.notesOf(folder.vaultId).filter((n) => under(n.relPath));
    const folders = state.foldersOf(folder.vaultId).filter((f) => f !== folder && under(f.path));
    const expect = body?.expect;
    const unknown = (ids, known) => ids.some((id) => !(known ?? []).includes(id));
    if (expect && (unknown(notes.map((n) => n.docId), expect.notes) || unknown(folders.map((f) => f.id), expect.folders))) {
      return refuse(409, "folder_changed", "The folder holds more than you know of");
    }
    // The folder goes with everything under it.
    for (const n of notes) state.notes.delete(n.docId), deadOf(folder.vaultId).notes.add(n.docId);
    for (const f of [folder, ...folders]) state.folders.delete(f.id), deadOf(folder.vaultId).folders.add(f.id);
    changed(folder.vaultId);
    return answer(200, { ok: true });
  });

  router.add("POST", "/api/notes/access-check", ({ userId, body }) => {
    const ids = Array.isArray(body?.docIds) ? body.docIds : [];
    return answer(200, { none: ids.filter((id) => { const n = state.notes.get(id); return !n || !canRead(userId, n.vaultId); }) });
  });

  router.add("POST", "/api/vaults/:id/notes/confirm-empty", ({ userId, params, body }) => {
    if (!canRead(userId, params.id)) return refuse(403, "no_access", "You have no access to this channel");
    const ids = Array.isArray(body?.docIds) ? body.docIds : [];
    return answer(200, { confirmed: ids.filter((id) => state.notes.get(id)?.vaultId === params.id) });
  });
}

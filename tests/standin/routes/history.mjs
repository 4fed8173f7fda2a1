// Note versions and channel checkpoints. A note's versions are taken from its server copy: each
// listing first records the current text as a new version when it differs from the newest one.
// A checkpoint holds the path and text of every note of the channel; reverting to it puts those
// back (recreating notes deleted since) and deletes the notes made after it, which needs
// `confirmDeletes` first: without it the answer is 409 `revert_confirm_deletes` with their
// number in `wouldDelete`, and nothing changes.
import crypto from "node:crypto";
import { answer, refuse } from "../router.mjs";

export function register(router, { state, docs, channels }) {
  const readable = (userId, note) => note && state.accessOf(userId, note.vaultId);
  const writable = (userId, vaultId) => state.accessOf(userId, vaultId) === "write";
  const versionsOf = (docId) => {
    if (!state.versions.has(docId)) state.versions.set(docId, []);
    return state.versions.get(docId);
  };
  const record = (docId, userId) => {
    const list = versionsOf(docId);
    const content = docs.text(docId);
    const newest = list.at(-1);
    if (newest?.content === content || (newest === undefined && content === "")) return newest;
    const version = { id: `ver_${crypto.randomBytes(6).toString("hex")}`, createdAt: new Date().toISOString(), createdBy: userId, createdByName: state.users.get(userId)?.name || null, content };
    list.push(version);
    return version;
  };
  const versionRecord = ({ content, ...rest }) => ({
    ...rest,
    size: Buffer.byteLength(content),
    sha256: crypto.createHash("sha256").update(content).digest("hex"),
  });

  router.add("GET", "/api/notes/:docId/versions", ({ userId, params }) => {
    const note = state.notes.get(params.docId);
    if (!readable(userId, note)) return refuse(404, "note_not_found", "Note not found");
    record(note.docId, userId);
    return answer(200, { versions: [...versionsOf(note.docId)].reverse().map(versionRecord) });
  });

  router.add("GET", "/api/notes/:docId/versions/:version", ({ userId, params }) => {
    const note = state.notes.get(params.docId);
    if (!readable(userId, note)) return refuse(404, "note_not_found", "Note not found");
    const version = versionsOf(note.docId).find((v) => v.id === params.version);
    if (!version) return refuse(404, "version_not_found", "Version not found");
    return answer(200, { id: version.id, createdAt: version.createdAt, content: version.content });
  });

  router.add("POST", "/api/notes/:docId/versions/:version/revert", ({ userId, params }) => {
    const note = state.notes.get(params.docId);
    if (!readable(userId, note)) return refuse(404, "note_not_found", "Note not found");
    if (!writable(userId, note.vaultId)) return refuse(403, "root_not_writable", "You cannot write in this channel");
    const version = versionsOf(note.docId).find((v) => v.id === params.version);
    if (!version) return refuse(404, "version_not_found", "Version not found");
    record(note.docId, userId);
    docs.setText(note.docId, version.content);
    return answer(200, { ok: true, version: versionRecord(record(note.docId, userId)) });
  });

  const checkpointsOf = (vaultId) => {
    if (!state.checkpoints.has(vaultId)) state.checkpoints.set(vaultId, []);
    return state.checkpoints.get(vaultId);
  };
  const checkpointRecord = ({ notes, ...rest }) => ({ ...rest, noteCount: notes.length });
  const channelFor = (userId, vaultId, write = false) => {
    if (!state.vaults.has(vaultId)) return refuse(404, "vault_not_found", "Channel not found");
    if (!state.accessOf(userId, vaultId)) return refuse(403, "no_access", "You have no access to this channel");
    if (write && !writable(userId, vaultId)) return refuse(403, "root_not_writable", "You cannot write in this channel");
    return null;
  };

  router.add("GET", "/api/vaults/:id/checkpoints", ({ userId, params }) => {
    const refused = channelFor(userId, params.id);
    if (refused) return refused;
    return answer(200, { checkpoints: [...checkpointsOf(params.id)].reverse().map(checkpointRecord) });
  });

  router.add("POST", "/api/vaults/:id/checkpoints", ({ userId, params, body }) => {
    const refused = channelFor(userId, params.id, true);
    if (refused) return refused;
    const label = typeof body?.label === "string" && body.label.trim() ? body.label.trim() : null;
    const notes = state.notesOf(params.id).map((n) => ({ docId: n.docId, relPath: n.relPath, folderId: n.folderId, content: docs.text(n.docId) }));
    const checkpoint = { id: `cp_${crypto.randomBytes(6).toString("hex")}`, label, createdAt: new Date().toISOString(), createdBy: userId, createdByName: state.users.get(userId)?.name || null, notes };
    checkpointsOf(params.id).push(checkpoint);
    return answer(200, { checkpoint: checkpointRecord(checkpoint) });
  });

  router.add("DELETE", "/api/vaults/:id/checkpoints/:checkpoint", ({ userId, params }) => {
    const refused = channelFor(userId, params.id, true);
    if (refused) return refused;
    const list = checkpointsOf(params.id);
    const at = list.findIndex((c) => c.id === params.checkpoint);
    if (at < 0) return refuse(404, "checkpoint_not_found", "Checkpoint not found");
    list.splice(at, 1);
    return answer(200, { ok: true });
  });

  router.add("POST", "/api/vaults/:id/checkpoints/:checkpoint/revert", ({ userId, params, body }) => {
    const refused = channelFor(userId, params.id, true);
    if (refused) return refused;
    const checkpoint = checkpointsOf(params.id).find((c) => c.id === params.checkpoint);
    if (!checkpoint) return refuse(404, "checkpoint_not_found", "Checkpoint not found");
    const kept = new Set(checkpoint.notes.map((n) => n.docId));
    const later = state.notesOf(params.id).filter((n) => !kept.has(n.docId));
    if (later.length > 0 && body?.confirmDeletes !== true)
      return refuse(409, "revert_confirm_deletes", "Reverting would move notes to trash.", { wouldDelete: later.length });
    // Counted as the page's toast reads them: notes changed (text or place), restored (made
    // again) and removed (made after the checkpoint).
    let changed = 0;
    let restored = 0;
    for (const saved of checkpoint.notes) {
      let note = state.notes.get(saved.docId);
      const existed = note !== undefined;
      let touched = false;
      if (!existed) {
        note = state.addNote({ vaultId: params.id, relPath: saved.relPath, folderId: saved.folderId, docId: saved.docId, createdBy: userId });
        restored += 1;
      } else if (note.relPath !== saved.relPath || note.folderId !== saved.folderId) {
        Object.assign(note, { relPath: saved.relPath, folderId: saved.folderId });
        note.revision += 1;
        touched = true;
      }
      if (docs.text(saved.docId) !== saved.content) {
        docs.setText(saved.docId, saved.content);
        touched = true;
      }
      if (existed && touched) changed += 1;
    }
    for (const note of later) state.notes.delete(note.docId);
    channels.broadcast(params.id, { t: "registry" });
    return answer(200, { changed, restored, removed: later.length });
  });
}

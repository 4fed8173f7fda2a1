// Public links of notes: one per note, with the pictures its public page shows. A note's pictures
// are `state.notePictures` (docId → [{id, name, hidden?}]); a hidden one is a picture the caller
// cannot see. An update must send the changes the caller reviewed: when the note's pictures moved
// on since, the answer is 409 with the fresh `changes`. Re-creating a link gives a new address.
import crypto from "node:crypto";
import { answer, refuse } from "../router.mjs";

export function register(router, { state }) {
  const links = state.publicLinks;
  const noteFor = (userId, docId) => {
    const note = state.notes.get(docId);
    return note && state.accessOf(userId, note.vaultId) ? note : null;
  };
  const picturesOf = (docId) => state.notePictures.get(docId) ?? [];
  const changesOf = (docId) => {
    const shown = new Set(links.get(docId)?.pictures ?? []);
    const now = picturesOf(docId);
    const inNote = new Set(now.map((p) => p.id));
    const visible = now.filter((p) => !p.hidden);
    const known = new Map([...(state.publishedPictures.get(docId) ?? []), ...now].map((p) => [p.id, p]));
    const dropped = [...shown].filter((id) => !inNote.has(id)).map((id) => known.get(id) ?? { id, name: id });
    return {
      add: visible.filter((p) => !shown.has(p.id)).map(({ hidden, ...p }) => p),
      drop: dropped.filter((p) => !p.hidden).map(({ hidden, ...p }) => p),
      dropUnseen: dropped.filter((p) => p.hidden).length,
    };
  };
  const publish = (docId) => {
    const now = picturesOf(docId).filter((p) => !p.hidden);
    links.get(docId).pictures = now.map((p) => p.id);
    state.publishedPictures.set(docId, now);
  };
  const linkRecord = (docId) => {
    const link = links.get(docId);
    if (!link) return null;
    return {
      url: link.addressLost ? null : link.url,
      withheld: link.withheld ?? false,
      withheldBy: link.withheldBy ?? null,
      addressLost: link.addressLost ?? false,
      picturesToAdd: changesOf(docId).add.length,
    };
  };

  router.add("GET", "/api/notes/:docId/public-link", ({ userId, params }) => {
    if (!noteFor(userId, params.docId)) return refuse(404, "note_not_found", "Note not found");
    return answer(200, { link: linkRecord(params.docId) });
  });

  router.add("POST", "/api/notes/:docId/public-link", ({ userId, params, headers }) => {
    if (!noteFor(userId, params.docId)) return refuse(404, "note_not_found", "Note not found");
    links.set(params.docId, { url: `http://${headers.host}/p/${crypto.randomBytes(9).toString("base64url")}` });
    publish(params.docId);
    return answer(200, linkRecord(params.docId));
  });

  router.add("GET", "/api/notes/:docId/public-link/update", ({ userId, params }) => {
    if (!noteFor(userId, params.docId)) return refuse(404, "note_not_found", "Note not found");
    if (!links.has(params.docId)) return refuse(404, "no_public_link", "This note has no public link");
    return answer(200, changesOf(params.docId));
  });

  router.add("PUT", "/api/notes/:docId/public-link", ({ userId, params, body }) => {
    if (!noteFor(userId, params.docId)) return refuse(404, "note_not_found", "Note not found");
    if (!links.has(params.docId)) return refuse(404, "no_public_link", "This note has no public link");
    const fresh = changesOf(params.docId);
    const ids = (list) => (Array.isArray(list) ? list.map((p) => p?.id ?? p) : []).sort().join(",");
    const same =
      ids(body?.add) === ids(fresh.add) && ids(body?.drop) === ids(fresh.drop) && (body?.dropUnseen ?? 0) === fresh.dropUnseen;
    if (!same) return refuse(409, "pictures_changed", "The pictures in this note changed", { changes: fresh });
    publish(params.docId);
    return answer(200, linkRecord(params.docId));
  });

  router.add("DELETE", "/api/notes/:docId/public-link", ({ userId, params }) => {
    if (!noteFor(userId, params.docId)) return refuse(404, "note_not_found", "Note not found");
    links.delete(params.docId);
    return answer(200, { ok: true });
  });
}

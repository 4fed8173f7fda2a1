// A note's edit history reset to a text (`POST /api/notes/{id}/reset-crdt` {content}). The
// stand-in keeps the note's one document and sets its text, so copies that still hold the old
// history keep merging cleanly; it answers the document's size before and after.
import { answer, refuse } from "../router.mjs";
import { Y } from "../deps.mjs";

export function register(router, { state, docs }) {
  router.add(
    "POST",
    "/api/notes/:docId/reset-crdt",
    ({ userId, params, body }) => {
      const note = state.notes.get(params.docId);
      if (!note || !state.accessOf(userId, note.vaultId))
        return refuse(404, "note_not_found", "Note not found");
      if (state.accessOf(userId, note.vaultId) !== "write")
        return refuse(
          403,
          "root_not_writable",
          "You cannot write in this channel",
        );
      if (typeof body?.content !== "string")
        return refuse(400, "bad_content", "content must be a text");
      const bytesBefore = docs.encode(note.docId).byteLength;
      if (docs.text(note.docId) !== body.content)
        docs.setText(note.docId, body.content);
      const fresh = new Y.Doc();
      fresh.getText("content").insert(0, body.content);
      const bytesAfter = Y.encodeStateAsUpdate(fresh).byteLength;
      fresh.destroy();
      return answer(200, { bytesBefore, bytesAfter });
    },
  );
}

// Link resolution across a workspace: POST /api/links/resolve {fromDocId, target}. The target is
// matched against the paths of the notes in the channels of the linking note's workspace, by whole
// path or by file name without ".md" (letter case ignored), as a note would write it.
// Answers {kind: "none"}, {kind: "note", path, channelId} for one match the caller can read,
// {kind: "elsewhere", channel} for one it cannot, or {kind: "ambiguous", candidates, othersClosed}.
import { answer, refuse } from "../router.mjs";

const key = (text) => text.normalize("NFC").toLowerCase().replace(/\.md$/, "");

export function register(router, { state }) {
  router.add("POST", "/api/links/resolve", ({ userId, body }) => {
    const from = state.notes.get(body?.fromDocId ?? "");
    if (!from || !state.accessOf(userId, from.vaultId)) return refuse(404, "note_not_found", "Note not found");
    const target = typeof body?.target === "string" ? key(body.target.split("#")[0].split("|")[0].trim()) : "";
    if (target === "") return refuse(400, "bad_target", "A link target is required");
    const orgId = state.vaults.get(from.vaultId)?.organizationId;
    const matches = [...state.notes.values()].filter((n) => {
      if (state.vaults.get(n.vaultId)?.organizationId !== orgId) return false;
      const path = key(n.relPath);
      return path === target || path.split("/").pop() === target;
    });
    const open = matches.filter((n) => state.accessOf(userId, n.vaultId));
    if (matches.length === 0) return answer(200, { kind: "none" });
    if (matches.length === 1 && open.length === 1) {
      return answer(200, { kind: "note", path: open[0].relPath, channelId: open[0].vaultId });
    }
    if (matches.length === 1) return answer(200, { kind: "elsewhere", channel: state.vaults.get(matches[0].vaultId)?.name ?? null });
    return answer(200, {
      kind: "ambiguous",
      candidates: open.map((n) => ({ path: n.relPath, channelId: n.vaultId })),
      othersClosed: open.length < matches.length,
    });
  });
}

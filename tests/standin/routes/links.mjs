// Link resolution across a workspace: POST /api/links/resolve {fromDocId, target}, and POST
// /api/links/confirm {pairs: [{fromDocId, target}]} for many at once ({answers}). The target is
// matched against the paths of the notes in the channels of the linking note's workspace, by whole
// path or by file name without ".md" (letter case ignored), as a note would write it.
// Answers {kind: "none"}, {kind: "note", path, channelId} for one match the caller can read,
// {kind: "elsewhere", channel} for one it cannot, or {kind: "ambiguous", candidates, othersClosed}.
import { answer, refuse } from "../router.mjs";

const key = (text) => text.normalize("NFC").toLowerCase().replace(/\.md$/, "");

export function register(router, { state }) {
  /** The answer about one link, or null when the linking note is not the caller's to read. */
  const resolve = (userId, fromDocId, raw) => {
    const from = state.notes.get(fromDocId ?? "");
    if (!from || !state.accessOf(userId, from.vaultId)) return null;
    const target = typeof raw === "string" ? key(raw.split("#")[0].split("|")[0].trim()) : "";
    if (target === "") return { kind: "none" };
    const orgId = state.vaults.get(from.vaultId)?.organizationId;
    const matches = [...state.notes.values()].filter((n) => {
      if (state.vaults.get(n.vaultId)?.organizationId !== orgId) return false;
      const path = key(n.relPath);
      return path === target || path.split("/").pop() === target;
    });
    const open = matches.filter((n) => state.accessOf(userId, n.vaultId));
    if (matches.length === 0) return { kind: "none" };
    if (matches.length === 1 && open.length === 1) return { kind: "note", path: open[0].relPath, channelId: open[0].vaultId };
    if (matches.length === 1) return { kind: "elsewhere", channel: state.vaults.get(matches[0].vaultId)?.name ?? null };
    return {
      kind: "ambiguous",
      candidates: open.map((n) => ({ path: n.relPath, channelId: n.vaultId })),
      othersClosed: open.length < matches.length,
    };
  };

  router.add("POST", "/api/links/resolve", ({ userId, body }) => {
    const found = resolve(userId, body?.fromDocId, body?.target);
    if (found === null) return refuse(404, "note_not_found", "Note not found");
    if (typeof body?.target !== "string" || key(body.target.split("#")[0].split("|")[0].trim()) === "")
      return refuse(400, "bad_target", "A link target is required");
    return answer(200, found);
  });

  // Many links at once, answered in the order asked; a pair whose note the caller cannot read
  // is answered "unavailable".
  router.add("POST", "/api/links/confirm", ({ userId, body }) => {
    if (!Array.isArray(body?.pairs)) return refuse(400, "bad_pairs", "A list of pairs is required");
    const answers = body.pairs.map((p) => resolve(userId, p?.fromDocId, p?.target) ?? { kind: "unavailable" });
    return answer(200, { answers });
  });
}

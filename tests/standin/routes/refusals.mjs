// Refusals a test turns on for one path of a channel, so the page meets a server that will not
// take a note: its uploads (the note's live-session token is refused, so no content reaches the
// server), its content as too large (the live session closes with 4413 at the note's first
// write) or its registration (the note registry answers a refusal with a machine code).
//
//   POST /api/test/refuse {what: "upload" | "too-large" | "register", path, status?, code?, message?} → {id}
//   POST /api/test/refuse/clear {id?} → {cleared: <refusals ended>}   (every one without an id)
import { answer, refuse } from "../router.mjs";

/** The route each refusal stands in front of, and how a call names the refused path. */
const ROUTES = {
  upload: { route: "POST /api/sync-token", path: (call, state) => state.notes.get(call.body?.docId ?? "")?.relPath },
  register: { route: "POST /api/notes", path: (call) => call.body?.relPath },
  "too-large": { route: "WS /sync:update", path: (call, state) => state.notes.get(call.docId ?? "")?.relPath },
};

export function register(router, { state, faults }) {
  const active = new Map();
  let next = 0;
  router.add("POST", "/api/test/refuse", ({ body }) => {
    const kind = ROUTES[body?.what];
    const path = typeof body?.path === "string" ? body.path : "";
    if (kind === undefined || path === "")
      return refuse(400, "bad_refusal", "what must be upload, too-large or register, with a path");
    const status = Number.isInteger(body.status) ? body.status : kind === ROUTES.upload ? 503 : 403;
    const match = (call) => kind.path(call, state) === path;
    const fault =
      kind === ROUTES["too-large"]
        ? { close: 4413, reason: "note exceeds the maximum size", match }
        : { status, match };
    const remove = faults.set(kind.route, {
      ...fault,
      code: typeof body.code === "string" ? body.code : `http_${status}`,
      message: typeof body.message === "string" ? body.message : `refused by the test (HTTP ${status})`,
    });
    const id = `refusal-${(next += 1)}`;
    active.set(id, remove);
    return answer(200, { id });
  });
  router.add("POST", "/api/test/refuse/clear", ({ body }) => {
    const ids = typeof body?.id === "string" ? [body.id] : [...active.keys()];
    let cleared = 0;
    for (const id of ids) {
      const remove = active.get(id);
      if (remove === undefined) continue;
      remove();
      active.delete(id);
      cleared += 1;
    }
    return answer(200, { cleared });
  });
}

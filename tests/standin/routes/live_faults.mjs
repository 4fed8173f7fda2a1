// Live-session faults the page's note sessions are tested against, beyond the socket closes of
// `standin.live.close`: a close sent inside the protocol (the server ends one note's session but
// keeps the socket open), with a reason such as "writes paused until <date>".
//
//   POST /api/test/live-close {docId, reason} → {closed: <sessions closed>}
import { answer } from "../router.mjs";

/** Ends every live session of the note inside the protocol; answers how many it closed. */
export function closeInProtocol(live, docId, reason) {
  let closed = 0;
  for (const [name, document] of live.hocuspocus.documents) {
    if (!name.endsWith(`/note:${docId}`)) continue;
    for (const connection of document.getConnections()) {
      connection.close({ code: 1000, reason });
      closed += 1;
    }
  }
  return closed;
}

export function register(router, { live }) {
  router.add("POST", "/api/test/live-close", ({ body }) =>
    answer(200, { closed: closeInProtocol(live, String(body?.docId ?? ""), String(body?.reason ?? "")) }),
  );
}

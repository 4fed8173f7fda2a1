// The account change stream GET /api/me/changes: a server-sent-event body per connection that
// opens with `event: ready` and then carries what tests send: `access` (the account's access
// changed), `signed-out` (the body ends after it), silence (nothing, not even the keep-alive
// comments) and the end of the body. A token that names no session answers 401.

/** The change streams over the shared state; `beatMs` is the keep-alive comment's period (0: none). */
export function createChangeStreams({ beatMs = 25_000 } = {}) {
  const open = new Set(); // {res, userId, quiet, beat}

  const write = (c, text) => !c.quiet && !c.res.writableEnded && c.res.write(text);
  const close = (c) => {
    clearInterval(c.beat);
    open.delete(c);
    if (!c.res.writableEnded) c.res.end();
  };
  const of = (userId) => [...open].filter((c) => userId === undefined || c.userId === userId);

  return {
    /** Answers one request; `headers` are the answer's extra headers (CORS). */
    handle(req, res, session, headers) {
      if (!session) {
        res.writeHead(401, { ...headers, "content-type": "application/json" });
        res.end(JSON.stringify({ message: "Authentication required", error: "UNAUTHORIZED", code: "UNAUTHORIZED" }));
        return 401;
      }
      res.writeHead(200, { ...headers, "content-type": "text/event-stream", "cache-control": "no-store" });
      const c = { res, userId: session.userId, quiet: false, beat: null };
      open.add(c);
      res.on("close", () => {
        clearInterval(c.beat);
        open.delete(c);
      });
      write(c, "event: ready\ndata: {}\n\n");
      if (beatMs) c.beat = setInterval(() => write(c, ": beat\n\n"), beatMs);
      return 200;
    },
    /** Sends an event ("access", "signed-out", …) on the user's streams (every stream without a user). */
    send(userId, event, data = {}) {
      for (const c of of(userId)) {
        write(c, `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
        if (event === "signed-out") close(c);
      }
    },
    /** Streams go silent (true) or speak again (false). */
    silence(userId, quiet = true) {
      for (const c of of(userId)) c.quiet = quiet;
    },
    /** Ends the bodies of the user's streams. */
    end(userId) {
      for (const c of of(userId)) close(c);
    },
    /** Open streams, of one user or all. */
    count: (userId) => of(userId).length,
    stop() {
      for (const c of [...open]) {
        clearInterval(c.beat);
        open.delete(c);
        c.res.destroy();
      }
    },
  };
}

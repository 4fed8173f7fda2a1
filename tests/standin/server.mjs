// The sync server stand-in: a test tool, never part of the program. Node, in-memory, listening
// on 127.0.0.1 only; tests start one in their own process and drive it directly.
//
//   import { startStandin } from "../standin/server.mjs";
//   const standin = await startStandin({ port: 0 });   // port 0 (default): the system picks
//   standin.url                  // "http://127.0.0.1:<port>" (the server address for the page)
//   await standin.stop()
//
// What it serves (each area in routes/*.mjs, the sockets in sockets/*.mjs):
// - GET /health → {"ok":true}.
// - Accounts: POST /api/auth/sign-in/email, /api/auth/sign-up/email (token in the body and in
//   `set-auth-token`), GET /api/auth/get-session (null without a live session), POST
//   /api/auth/sign-out, GET /api/auth-methods, POST /api/auth/update-user; browser sign-in:
//   GET /api/desktop-auth/start (302 to the loopback redirect with `code` or `error`) and
//   POST /api/desktop-auth/exchange {code, code_verifier} (PKCE S256).
// - Password resets (routes/password_reset.mjs): POST /api/password-reset/request {email}, with
//   the refusals of `state.mail` and the sent links in `state.resetMails`.
// - Workspaces and channels: GET /api/orgs/mine, /api/vaults, /api/orgs/{id}/vaults,
//   /api/orgs/{id}/file-types; POST /api/vaults, /api/auth/organization/set-active.
// - Registry: notes and folders (GET/POST/PATCH/DELETE), POST /api/notes/access-check,
//   /api/vaults/{id}/notes/confirm-empty. Every change sends {"t":"registry"} on the channel.
// - Public links: GET/POST/PUT/DELETE /api/notes/{id}/public-link, GET …/public-link/update
//   (routes/public_links.mjs; the note's pictures are `state.notePictures`).
// - Pictures (routes/pictures.mjs): GET /api/vaults/{id}/pictures, raw POST (x-name, x-folder-id),
//   GET, PUT, DELETE and POST …/move on /api/pictures/{id} with x-base-sha256; `addPicture`;
//   GET /api/vaults/{id}/picture-check, POST …/done and /api/pictures/{id}/move-beside-note over
//   the check a test puts in place with `setPictureCheck`.
// - The account change stream GET /api/me/changes (changes.mjs): `event: ready` at once, then
//   what the test sends through standin.changes: send(userId, "access" | "signed-out"),
//   silence(userId, on), end(userId), count(userId).
// - Tokens: POST /api/vault-sync-token {vaultId} → {token}; POST /api/sync-token {docId} →
//   {token (JWT-shaped, `exp` in its payload), readOnly, vaultId}.
// - Versions and checkpoints (routes/history.mjs): GET /api/notes/{id}/versions, …/{version},
//   POST …/{version}/revert; GET/POST /api/vaults/{id}/checkpoints, DELETE and POST …/revert.
// - Invitations and members (routes/members.mjs): invite-member, list-invitations, accept-,
//   reject- and cancel-invitation, list-members; GET /api/invitations/mine, …/{id}/preview (no
//   session needed), POST …/{id}/send; PATCH and DELETE /api/orgs/{id}/members/{user}; POST
//   /api/orgs/{id}/leave (409 last_owner for the only owner). An accepted invitation sends
//   `member {name}` on the workspace's channel sockets of everyone but the joiner.
// - Settings (routes/settings.mjs): PUT /api/orgs/{id}/name, colour, personal, profile; PUT and
//   DELETE profile/photo, GET members/{user}/profile/photo (state.setProfilePhoto seeds one); GET
//   profiles; PATCH /api/vaults/{id} ({rootFrozen}, {aiAllowed}, {name, forgetOldName}); PUT my-ai; icon PUT,
//   image PUT and GET, and DELETE.
// - A workspace's own page (routes/workspace_people.mjs): PUT and GET /api/orgs/{id}/icon; GET
//   member-labels, PUT members/{user}/label; GET /api/atlas/context, PUT
//   /api/me/workspaces/{id}/atlas ({kind} or {home: true}); DELETE /api/orgs/{id} (owners), after
//   which GET /api/me/ended-workspaces lists it for each member (state.endOrg ends one at once).
// - Making (routes/making.mjs): POST /api/auth/organization/create {name, slug} (409 when the
//   slug is taken); GET /api/templates and /api/templates/{id} (state.templates).
// - Links (routes/links.mjs): POST /api/links/resolve {fromDocId, target} over the linking note's
//   workspace, and POST /api/links/confirm {pairs} for many links at once.
// - AI connector (routes/mcp.mjs): access keys (GET/POST /api/mcp/tokens, POST …/{id}/replace,
//   DELETE …/{id}) and DELETE /api/mcp/connectors/{id}; GET /api/mcp/connectors is in storage.mjs.
// - Upload reports (routes/upload_reports.mjs): GET /api/vaults/{id}/upload-health and
//   paused-writes, POST …/paused-writes/{person}/release, over `state.uploadHealth` and
//   `state.pausedWrites`.
// - WebSocket /vault-sync: the channel socket (sockets/vaultSync.mjs).
// - WebSocket /sync: live sessions, "vault:<vaultId>/note:<docId>" (sockets/liveSession.mjs).
// Every other route under /api/ answers 404 {code: "not_found"}; a bearer token that names no
// session answers 401 on every route that needs one (all but health, sign-in/up, auth-methods,
// get-session and the desktop sign-in).
//
// Driving it from a test:
// - standin.state: the records (state.mjs): addUser, addOrg, addMember, addVault, addNote,
//   expireSession, authMethods, browserUser, browserError, syncTokenSeconds, …
// - standin.docs: the server's Yjs documents (documents.mjs): get, text, setText, apply, encode.
// - standin.faults.set(route, fault) → remove(): a fault per route (faults.mjs lists the
//   fields). Routes: "POST /api/notes", "/api/notes" (any method), "*" (every HTTP route),
//   "WS /vault-sync" (at the hello), "WS /sync" (at connect), "WS /sync:update" (at a write).
//   standin.faults.clear().
// - Refusals for one path (routes/refusals.mjs): POST /api/test/refuse {what: "upload" |
//   "too-large" | "register", path, status?, code?, message?} → {id}; POST /api/test/refuse/clear {id?}.
// - standin.channels: broadcast(vaultId, frame, exceptUserId?), close(code, reason, vaultId?), count(vaultId).
// - standin.live: close(code, reason, docId?), count().
// - standin.requests: every HTTP request seen: {method, path, query, status, auth, origin,
//   clientId}; `auth` is only whether a bearer token came, never the token.
// - standin.signIn(email, password?) → a session token, as the page would get it.
// - standin.down() stops answering (every connection dropped, the port let go) and keeps the
//   records; standin.up() listens again on the same port.
// - standin.channels.hellos: every accepted channel-socket hello, {vaultId, userId, at}.
import http from "node:http";
import { createDocuments } from "./documents.mjs";
import { createFaults } from "./faults.mjs";
import { createChangeStreams } from "./changes.mjs";
import { WebSocketServer } from "./deps.mjs";
import { answer, createRouter, readBody, refuse } from "./router.mjs";
import { createState } from "./state.mjs";
import { createChannels } from "./sockets/vaultSync.mjs";
import { createLiveSessions } from "./sockets/liveSession.mjs";
import * as auth from "./routes/auth.mjs";
import * as health from "./routes/health.mjs";
import * as publicLinks from "./routes/public_links.mjs";
import * as history from "./routes/history.mjs";
import * as links from "./routes/links.mjs";
import * as noteHistory from "./routes/note_history.mjs";
import * as passwordReset from "./routes/password_reset.mjs";
import * as making from "./routes/making.mjs";
import * as mcp from "./routes/mcp.mjs";
import * as members from "./routes/members.mjs";
import * as pictures from "./routes/pictures.mjs";
import * as settings from "./routes/settings.mjs";
import * as channelSettings from "./routes/channel_settings.mjs";
import * as noteHashes from "./routes/note_hashes.mjs";
import * as registry from "./routes/registry.mjs";
import * as refusals from "./routes/refusals.mjs";
import * as shares from "./routes/shares.mjs";
import * as storage from "./routes/storage.mjs";
import * as tokens from "./routes/tokens.mjs";
import * as uploadReports from "./routes/upload_reports.mjs";
import * as workspaces from "./routes/workspaces.mjs";
import * as workspacePeople from "./routes/workspace_people.mjs";

// Routes that answer without a session.
const OPEN = new Set([
  "GET /health",
  "POST /api/auth/sign-in/email",
  "POST /api/auth/sign-up/email",
  "GET /api/auth/get-session",
  "GET /api/auth-methods",
  "GET /api/desktop-auth/start",
  "POST /api/desktop-auth/exchange",
  "GET /api/invitations/:id/preview",
  "POST /api/password-reset/request",
]);

/** Route modules, each `register(router, context)`; later areas add theirs here. */
const AREAS = [health, auth, workspaces, tokens, registry, history, members, settings, publicLinks, shares, making, pictures, storage, channelSettings, noteHashes, noteHistory, links, passwordReset, mcp, workspacePeople, uploadReports, refusals];

/**
 * Starts a stand-in on 127.0.0.1. Options: `port` (0: any free port), `beatMs` (channel
 * sockets send {"t":"beat"} this often; 0: never), `areas` (further route modules).
 */
// The page's origins the stand-in answers across origins: loopback ones, as the shipped security
// policy allows the page to reach, and the window's own page origin.
const LOOPBACK_ORIGIN = /^(http:\/\/(127\.0\.0\.1|localhost)(:\d{1,5})?|tavlen:\/\/localhost)$/;
const PREFLIGHT = {
  "access-control-allow-methods": "GET, POST, PATCH, PUT, DELETE",
  "access-control-allow-headers": "authorization, content-type, x-orvekvault-origin, x-name, x-folder-id, x-base-sha256",
  "access-control-max-age": "600",
};
function corsHeaders(origin) {
  if (typeof origin !== "string" || !LOOPBACK_ORIGIN.test(origin)) return null;
  return {
    "access-control-allow-origin": origin,
    "access-control-expose-headers": "set-auth-token, retry-after",
    vary: "Origin",
  };
}

export async function startStandin({ port = 0, beatMs = 0, areas = [] } = {}) {
  const state = createState();
  const docs = createDocuments(state);
  const faults = createFaults();
  const channels = createChannels({ state, docs, faults, beatMs });
  const live = createLiveSessions({ state, docs, faults });
  const router = createRouter();
  const context = { state, docs, faults, channels, live };
  for (const area of [...AREAS, ...areas]) area.register(router, context);
  const requests = [];
  const silent = new Set();
  const changes = createChangeStreams();

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const path = url.pathname;
    // A page served from loopback (the serve door in a browser) calls the stand-in across origins.
    const cors = corsHeaders(req.headers.origin);
    if (req.method === "OPTIONS" && req.headers["access-control-request-method"]) {
      res.writeHead(cors ? 204 : 403, cors ? { ...cors, ...PREFLIGHT } : {});
      res.end();
      return;
    }
    const authHeader = req.headers.authorization ?? "";
    const token = authHeader.startsWith("Bearer ") ? authHeader.slice(7) : null;
    const record = {
      method: req.method, path, query: url.search, status: 0, auth: token !== null,
      origin: req.headers.origin ?? null, clientId: req.headers["x-orvekvault-origin"] ?? null,
    };
    requests.push(record);
    const raw = await readBody(req);
    let body = raw;
    if ((req.headers["content-type"] ?? "").includes("application/json")) {
      try {
        body = raw.length ? JSON.parse(raw.toString("utf8")) : null;
      } catch {
        body = null;
      }
    }
    const session = state.sessionOf(token);
    const call = { method: req.method, path, query: url.searchParams, headers: req.headers, body, raw, token, session, userId: session?.userId ?? null };
    const fault = faults.take(req.method, path, call);
    if (fault?.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
    if (fault?.silent) {
      silent.add(res);
      res.on("close", () => silent.delete(res));
      return;
    }
    const refused = fault && (fault.status || fault.retryAfter !== undefined);
    if (!refused && req.method === "GET" && path === "/api/me/changes") {
      record.status = changes.handle(req, res, session, cors ?? {});
      return;
    }
    let out;
    if (refused) {
      const status = fault.status ?? 429;
      out = fault.body !== undefined ? answer(status, fault.body) : refuse(status, fault.code ?? `http_${status}`, fault.message ?? `HTTP ${status}`);
      if (fault.retryAfter !== undefined) out.headers["retry-after"] = String(fault.retryAfter);
      Object.assign(out.headers, fault.headers ?? {});
    } else {
      const found = router.match(req.method, path);
      const key = found && `${req.method} ${found.route.pattern}`;
      if (!found) out = refuse(404, "not_found", "Not found");
      else if (!OPEN.has(key) && !session) out = refuse(401, "UNAUTHORIZED", "Authentication required");
      else {
        try {
          out = await found.route.handler({ ...call, params: found.params });
        } catch (error) {
          out = refuse(500, "internal", String(error?.message ?? error));
        }
      }
    }
    record.status = out.status;
    const headers = { ...out.headers, ...cors };
    let payload = "";
    if (out.body instanceof Uint8Array) {
      payload = out.body;
      headers["content-type"] ??= "application/octet-stream";
    } else if (typeof out.body === "string" && headers["content-type"]) payload = out.body;
    else if (out.body !== undefined && out.status !== 302) {
      payload = JSON.stringify(out.body);
      headers["content-type"] = "application/json";
    }
    res.writeHead(out.status, headers);
    res.end(payload);
  });

  const wss = new WebSocketServer({ noServer: true });
  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname !== "/vault-sync" && url.pathname !== "/sync") return socket.destroy();
    wss.handleUpgrade(req, socket, head, (ws) => {
      if (url.pathname === "/vault-sync") return channels.handle(ws);
      const headers = new Headers();
      for (const [k, v] of Object.entries(req.headers)) if (typeof v === "string") headers.set(k, v);
      live.handle(ws, new Request(`http://127.0.0.1${req.url}`, { headers }));
    });
  });

  const listen = (at) =>
    new Promise((resolve, reject) => {
      server.once("error", reject);
      server.listen(at, "127.0.0.1", () => {
        server.off("error", reject);
        resolve();
      });
    });
  await listen(port);
  const boundPort = server.address().port;
  const url = `http://127.0.0.1:${boundPort}`;
  /** Drops every connection and lets the port go; the records stay. */
  const letGo = async () => {
    changes.stop();
    channels.stop();
    live.stop();
    for (const res of silent) res.destroy();
    server.closeAllConnections?.();
    await new Promise((r) => server.close(r));
  };

  return {
    url,
    state,
    docs,
    faults,
    channels,
    live,
    requests,
    /** Signs a user in as the page would and answers the session token. */
    signIn(email, password) {
      const user = state.userByEmail(email);
      if (!user || (password !== undefined && user.password !== password)) throw new Error(`no user ${email}`);
      return state.openSession(user.id);
    },
    changes,
    /** Stops answering, as a server that went away: every connection drops; the records are kept. */
    down: letGo,
    /** Answers again on the same port after `down`. */
    up: () => listen(boundPort),
    async stop() {
      if (server.listening) await letGo();
      changes.stop();
      wss.close();
      docs.destroy();
    },
  };
}

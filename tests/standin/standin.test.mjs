// The stand-in itself: sign-in and bearer tokens, fault injection, the channel socket's
// backfill and live frames, and a live session through the real provider library.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import { after, before, describe, test } from "node:test";
import { HocuspocusProvider, HocuspocusProviderWebsocket } from "../../frontend/node_modules/@hocuspocus/provider/dist/hocuspocus-provider.esm.js";
import { WebSocket, Y } from "./deps.mjs";
import { startStandin } from "./server.mjs";
import { readDocFrame } from "./sockets/vaultSync.mjs";
import { addPicture, setPictureCheck } from "./routes/pictures.mjs";

let s;
let ada;
let token;
let vault;
before(async () => {
  s = await startStandin();
  ada = s.state.addUser({ email: "ada@example.test", password: "pw", name: "Ada" });
  const org = s.state.addOrg({ name: "Lab", ownerId: ada.id });
  vault = s.state.addVault({ organizationId: org.id, name: "Notes" });
});
after(() => s.stop());

const call = async (method, path, body, tok = token) => {
  const res = await fetch(s.url + path, {
    method,
    headers: { "content-type": "application/json", ...(tok ? { authorization: `Bearer ${tok}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, headers: res.headers, data: text ? JSON.parse(text) : null };
};

// Waits for a condition, polling, with a generous deadline.
async function until(check, what) {
  const end = Date.now() + 10_000;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

describe("accounts", () => {
  test("email sign-in gives a bearer token that reads the session; sign-out ends it", async () => {
    const bad = await call("POST", "/api/auth/sign-in/email", { email: "ada@example.test", password: "no" }, null);
    assert.equal(bad.status, 401);
    const ok = await call("POST", "/api/auth/sign-in/email", { email: "ada@example.test", password: "pw" }, null);
    assert.equal(ok.status, 200);
    assert.equal(ok.headers.get("set-auth-token"), ok.data.token);
    token = ok.data.token;
    const session = await call("GET", "/api/auth/get-session");
    assert.equal(session.data.user.id, ada.id);
    assert.ok(session.data.session.activeOrganizationId);
    const other = await call("POST", "/api/auth/sign-in/email", { email: "ada@example.test", password: "pw" }, null);
    assert.equal((await call("POST", "/api/auth/sign-out", {}, other.data.token)).status, 200);
    assert.equal((await call("GET", "/api/auth/get-session", undefined, other.data.token)).data, null);
    assert.equal((await call("GET", "/api/vaults", undefined, other.data.token)).status, 401);
  });

  test("the browser sign-in redirects to the loopback address with a code the verifier exchanges", async () => {
    const verifier = crypto.randomBytes(32).toString("base64url");
    const challenge = crypto.createHash("sha256").update(verifier).digest("base64url");
    const q = new URLSearchParams({ provider: "google", redirect: "http://127.0.0.1:9/cb?state=abc", code_challenge: challenge, code_challenge_method: "S256" });
    const res = await fetch(`${s.url}/api/desktop-auth/start?${q}`, { redirect: "manual" });
    assert.equal(res.status, 302);
    const back = new URL(res.headers.get("location"));
    assert.equal(back.searchParams.get("state"), "abc");
    const code = back.searchParams.get("code");
    assert.equal((await call("POST", "/api/desktop-auth/exchange", { code, code_verifier: "wrong" }, null)).status, 400);
    // A code serves once, even after a wrong verifier.
    assert.equal((await call("POST", "/api/desktop-auth/exchange", { code, code_verifier: verifier }, null)).status, 400);
    const again = await fetch(`${s.url}/api/desktop-auth/start?${q}`, { redirect: "manual" });
    const code2 = new URL(again.headers.get("location")).searchParams.get("code");
    const ok = await call("POST", "/api/desktop-auth/exchange", { code: code2, code_verifier: verifier }, null);
    assert.equal(ok.data.user.id, ada.id);
    assert.ok(ok.data.token);
  });
});

describe("profile photos", () => {
  test("a photo put in a workspace is named in the profile, fetched by its address and removed", async () => {
    const org = [...s.state.orgs.values()].find((o) => o.name === "Lab");
    const bytes = Buffer.from("not really a png");
    const put = await fetch(`${s.url}/api/orgs/${org.id}/profile/photo`, {
      method: "PUT",
      headers: { authorization: `Bearer ${token}`, "content-type": "image/png" },
      body: bytes,
    });
    const { profile } = await put.json();
    assert.match(profile.image, new RegExp(`^/api/orgs/${org.id}/members/${ada.id}/profile/photo\\?v=[0-9a-f]{16}$`));
    assert.equal((await call("GET", `/api/orgs/${org.id}/profiles`)).data.profiles[0].image, profile.image);
    const got = await fetch(s.url + profile.image, { headers: { authorization: `Bearer ${token}` } });
    assert.equal(got.headers.get("content-type"), "image/png");
    assert.deepEqual(Buffer.from(await got.arrayBuffer()), bytes);
    assert.equal((await fetch(s.url + profile.image)).status, 401);
    assert.equal((await call("DELETE", `/api/orgs/${org.id}/profile/photo`)).status, 200);
    assert.equal((await call("GET", profile.image)).status, 404);
  });
});

describe("picture check", () => {
  test("only a movable picture of the check moves beside its note, and only a member of the channel reaches the check", async () => {
    const still = addPicture(s.state, { vaultId: vault.id, path: "attachments/still.png", bytes: "s" });
    const moves = addPicture(s.state, { vaultId: vault.id, path: "attachments/moves.png", bytes: "m" });
    const item = (p, status) => ({ id: p.id, name: p.path.split("/").pop(), folder: "attachments", notes: [], target: "Plans/attachments", status });
    setPictureCheck(s.state, vault.id, { items: [item(still, "taken"), item(moves, "movable")], hidden: 1 });
    const check = await call("GET", `/api/vaults/${vault.id}/picture-check`);
    assert.deepEqual([check.status, check.data.done, check.data.hidden, check.data.items.length], [200, false, 1, 2]);
    assert.equal((await call("POST", `/api/pictures/${still.id}/move-beside-note`)).status, 409);
    const moved = await call("POST", `/api/pictures/${moves.id}/move-beside-note`);
    assert.equal(moved.data.picture.path, "Plans/attachments/moves.png");
    assert.equal((await call("POST", `/api/vaults/${vault.id}/picture-check/done`)).status, 200);
    assert.equal((await call("GET", `/api/vaults/${vault.id}/picture-check`)).data.done, true);
    s.state.addUser({ email: "eve@example.test", password: "pw", name: "Eve" });
    const eve = s.signIn("eve@example.test");
    assert.equal((await call("GET", `/api/vaults/${vault.id}/picture-check`, undefined, eve)).status, 403);
    assert.equal((await call("POST", `/api/vaults/${vault.id}/picture-check/done`, undefined, eve)).status, 403);
    assert.equal((await call("POST", `/api/pictures/${moves.id}/move-beside-note`, undefined, eve)).status, 404);
  });
});

describe("note registry", () => {
  test("a note moved by its own PATCH or its folder's keeps the paths it left as former paths, and loses one it takes again", async () => {
    const tok = s.signIn("ada@example.test");
    const folder = await call("POST", "/api/folders", { vaultId: vault.id, name: "Box", path: "Box" }, tok);
    const note = s.state.addNote({ vaultId: vault.id, relPath: "Box/First.md", folderId: folder.data.id });
    const formerOf = async () =>
      (await call("GET", `/api/notes?vaultId=${vault.id}`, undefined, tok)).data.notes.find((n) => n.docId === note.docId).former_paths;
    const move = async (relPath) => assert.equal((await call("PATCH", `/api/notes/${note.docId}`, { relPath, folderId: null }, tok)).status, 200);
    await move("Second.md");
    await move("Second.md");
    assert.deepEqual(await formerOf(), ["Box/First.md"]);
    assert.equal((await call("PATCH", `/api/notes/${note.docId}`, { color: "red" }, tok)).status, 200);
    await move("Box/First.md");
    assert.deepEqual(await formerOf(), ["Second.md"]);
    await call("PATCH", `/api/folders/${folder.data.id}`, { name: "Crate", path: "Crate" }, tok);
    assert.deepEqual(await formerOf(), ["Second.md", "Box/First.md"]);
  });

  test("a delete expecting a revision is refused with 409 once the note changed: its record revision or its text's hash", async () => {
    const tok = s.signIn("ada@example.test");
    const hash = (text) => crypto.createHash("sha256").update(text, "utf8").digest("hex");
    const del = async (note, expected) =>
      (await call("DELETE", `/api/notes/${note.docId}?expectedRevision=${expected}`, undefined, tok)).status;
    const edited = s.state.addNote({ vaultId: vault.id, relPath: "Edited.md" });
    s.docs.setText(edited.docId, "first");
    s.docs.setText(edited.docId, "first, then a teammate's edit");
    assert.equal(await del(edited, hash("first")), 409);
    assert.equal(await del(edited, edited.revision + 1), 409);
    assert.equal(s.state.notes.has(edited.docId), true);
    assert.equal(await del(edited, hash("first, then a teammate's edit")), 200);
    const renamed = s.state.addNote({ vaultId: vault.id, relPath: "Renamed.md" });
    assert.equal(await del(renamed, renamed.revision), 200);
    assert.equal(s.state.notes.has(renamed.docId), false);
  });
});

describe("links and the atlas", () => {
  test("many links are confirmed in the order asked, and the atlas context names the channels set by request", async () => {
    const tok = s.signIn("ada@example.test");
    const org = s.state.orgsOf(ada.id)[0];
    const closed = s.state.addVault({ organizationId: org.id, name: "Board", access: {} });
    closed.teamAccess = "by_request";
    const from = s.state.addNote({ vaultId: vault.id, relPath: "From.md" });
    s.state.addNote({ vaultId: vault.id, relPath: "Here.md" });
    s.state.addNote({ vaultId: closed.id, relPath: "Secret.md" });
    s.state.addNote({ vaultId: vault.id, relPath: "Twice.md" });
    s.state.addNote({ vaultId: vault.id, relPath: "Sub/Twice.md" });
    const pairs = ["Here", "Secret", "Nowhere", "Twice"].map((target) => ({ fromDocId: from.docId, target }));
    const answered = await call("POST", "/api/links/confirm", { pairs: [...pairs, { fromDocId: "gone", target: "Here" }] }, tok);
    assert.equal(answered.status, 200);
    assert.deepEqual(
      answered.data.answers.map((a) => a.kind),
      ["note", "elsewhere", "none", "ambiguous", "unavailable"],
    );
    assert.deepEqual(answered.data.answers[0], { kind: "note", path: "Here.md", channelId: vault.id });
    assert.equal((await call("POST", "/api/links/confirm", {}, tok)).status, 400);
    const context = await call("GET", "/api/atlas/context", undefined, tok);
    const mine = context.data.workspaces.find((w) => w.id === org.id);
    assert.deepEqual([mine.name, mine.by_request], ["Lab", [{ id: closed.id, name: "Board" }]]);
  });
});

describe("faults", () => {
  test("a rule answers its status, code and retry-after, for its calls only", async () => {
    const remove = s.faults.set("GET /api/vaults", { retryAfter: 3, times: 1 });
    const limited = await call("GET", "/api/vaults");
    assert.equal(limited.status, 429);
    assert.equal(limited.headers.get("retry-after"), "3");
    assert.equal((await call("GET", "/api/vaults")).status, 200);
    remove();
    s.faults.set("/api/orgs/mine", { status: 409, code: "taken", afterCalls: 1 });
    assert.equal((await call("GET", "/api/orgs/mine")).status, 200);
    const refused = await call("GET", "/api/orgs/mine");
    assert.deepEqual([refused.status, refused.data.code], [409, "taken"]);
    s.faults.clear();
  });

  test("a silent route never answers", async () => {
    s.faults.set("GET /health", { silent: true });
    await assert.rejects(fetch(s.url + "/health", { signal: AbortSignal.timeout(200) }), /abort|timeout/i);
    s.faults.clear();
  });
});

describe("sockets", () => {
  const open = (tok) =>
    new Promise((resolve, reject) => {
      const ws = new WebSocket(s.url.replace("http", "ws") + "/vault-sync");
      const frames = [];
      ws.on("message", (data, isBinary) => frames.push(isBinary ? readDocFrame(Buffer.from(data)) : JSON.parse(data.toString())));
      ws.on("open", () => {
        ws.send(JSON.stringify({ t: "hello", token: tok, manifest: {}, caps: [] }));
        resolve({ ws, frames });
      });
      ws.on("error", reject);
    });

  test("a channel socket is backfilled, gets ready, and sees a live session's writes", async () => {
    const note = s.state.addNote({ vaultId: vault.id, relPath: "a.md" });
    s.docs.setText(note.docId, "from the server");
    const { data } = await call("POST", "/api/vault-sync-token", { vaultId: vault.id });
    const { ws, frames } = await open(data.token);
    await until(() => frames.some((f) => f.t === "ready"), "ready");
    const backfill = frames.find((f) => f.docId === note.docId);
    const copy = new Y.Doc();
    Y.applyUpdate(copy, backfill.update);
    assert.equal(copy.getText("content").toString(), "from the server");

    const mint = await call("POST", "/api/sync-token", { docId: note.docId });
    const payload = JSON.parse(Buffer.from(mint.data.token.split(".")[1], "base64url").toString());
    assert.ok(payload.exp > Date.now() / 1000);
    const socket = new HocuspocusProviderWebsocket({ url: s.url.replace("http", "ws") + "/sync", WebSocketPolyfill: WebSocket });
    const provider = new HocuspocusProvider({ websocketProvider: socket, name: `vault:${vault.id}/note:${note.docId}`, token: mint.data.token });
    provider.attach();
    await until(() => provider.isSynced, "the live session to sync");
    assert.equal(provider.document.getText("content").toString(), "from the server");
    const before = frames.length;
    provider.document.getText("content").insert(0, "live: ");
    await until(() => !provider.hasUnsyncedChanges, "the acknowledgement");
    await until(() => frames.length > before, "a live frame");
    assert.equal(s.docs.text(note.docId), "live: from the server");
    provider.destroy();
    socket.destroy();
    ws.close();
  });

  test("presence and voice frames reach the channel's other sockets, voice with its sender filled in", async () => {
    const { data } = await call("POST", "/api/vault-sync-token", { vaultId: vault.id });
    const a = await open(data.token);
    const b = await open(data.token);
    await until(() => [a, b].every((x) => x.frames.some((f) => f.t === "ready")), "both ready");
    a.ws.send(JSON.stringify({ t: "presence", docId: "d1", name: "Ada", color: "#fff", status: "editing" }));
    await until(() => b.frames.some((f) => f.t === "presence"), "presence");
    assert.deepEqual(b.frames.find((f) => f.t === "presence"), { t: "presence", userId: ada.id, docId: "d1", name: "Ada", color: "#fff", status: "editing" });
    const voice = [];
    b.ws.on("message", (d, isBinary) => isBinary && d[0] === 1 && voice.push(Buffer.from(d)));
    const head = Buffer.from(JSON.stringify({ s: 1, n: 0 }));
    const len = Buffer.alloc(2);
    len.writeUInt16BE(head.length);
    a.ws.send(Buffer.concat([Buffer.from([1]), len, head, Buffer.from([9, 9])]));
    await until(() => voice.length > 0, "a voice frame");
    const n = voice[0].readUInt16BE(1);
    assert.equal(JSON.parse(voice[0].subarray(3, 3 + n).toString()).u, ada.id);
    assert.deepEqual([...voice[0].subarray(3 + n)], [9, 9]);
    assert.equal(a.frames.some((f) => f.t === "presence"), false);
    a.ws.close();
    b.ws.close();
  });

  test("an accepted invitation names the joiner on the others' channel sockets, never on the joiner's", async () => {
    // Cy is a guest of the channel already, with a socket of her own, when she joins the workspace.
    const cy = s.state.addUser({ email: "cy@example.test", password: "pw", name: "" });
    vault.access.set(cy.id, "read");
    const cyToken = s.signIn(cy.email);
    const { data } = await call("POST", "/api/vault-sync-token", { vaultId: vault.id });
    const a = await open(data.token);
    const c = await open((await call("POST", "/api/vault-sync-token", { vaultId: vault.id }, cyToken)).data.token);
    await until(() => [a, c].every((x) => x.frames.some((f) => f.t === "ready")), "both ready");
    const invited = await call("POST", "/api/auth/organization/invite-member", { email: cy.email, role: "member", organizationId: vault.organizationId });
    assert.equal((await call("POST", "/api/auth/organization/accept-invitation", { invitationId: invited.data.id }, cyToken)).status, 200);
    // Without a display name the workspace knows her by her address.
    await until(() => a.frames.some((f) => f.t === "member"), "the member frame");
    assert.deepEqual(a.frames.find((f) => f.t === "member"), { t: "member", name: "cy@example.test" });
    assert.equal(c.frames.some((f) => f.t === "member"), false);
    a.ws.close();
    c.ws.close();
  });

  test("a bad token closes the channel socket with 4401", async () => {
    const ws = new WebSocket(s.url.replace("http", "ws") + "/vault-sync");
    const closed = new Promise((r) => ws.on("close", (code) => r(code)));
    ws.on("open", () => ws.send(JSON.stringify({ t: "hello", token: "nope", manifest: {} })));
    assert.equal(await closed, 4401);
  });
});

describe("live-session faults", () => {
  const session = async (docId, tok) => {
    const { data } = await call("POST", "/api/sync-token", { docId }, tok);
    const socket = new HocuspocusProviderWebsocket({ url: s.url.replace("http", "ws") + "/sync", WebSocketPolyfill: WebSocket });
    const closes = [];
    socket.on("close", ({ event }) => closes.push(event.code));
    const provider = new HocuspocusProvider({ websocketProvider: socket, name: `vault:${vault.id}/note:${docId}`, token: data.token });
    provider.attach();
    await until(() => provider.isSynced, "the live session to sync");
    return { provider, socket, closes, readOnly: data.readOnly };
  };

  test("a write can be answered by a close with a code; a read-only token's writes are refused", async () => {
    const note = s.state.addNote({ vaultId: vault.id, relPath: "big.md" });
    const writer = await session(note.docId);
    s.faults.set("WS /sync:update", { close: 4413, reason: "note exceeds the maximum size", times: 1 });
    writer.provider.document.getText("content").insert(0, "too much");
    await until(() => writer.closes.includes(4413), "the 4413 close");
    writer.provider.destroy();
    writer.socket.destroy();
    s.faults.clear();

    const bo = s.state.addUser({ email: "bo@example.test", password: "pw" });
    vault.access.set(bo.id, "read");
    const reader = await session(note.docId, s.signIn("bo@example.test"));
    assert.equal(reader.readOnly, true);
    reader.provider.document.getText("content").insert(0, "not allowed");
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(s.docs.text(note.docId).includes("not allowed"), false);
    reader.provider.destroy();
    reader.socket.destroy();
  });
});

describe("cross-origin calls", () => {
  test("a loopback page's preflight and calls are allowed; other origins get no allowance", async () => {
    const page = "http://127.0.0.1:4321";
    const preflight = await fetch(s.url + "/api/auth/get-session", {
      method: "OPTIONS",
      headers: { origin: page, "access-control-request-method": "GET", "access-control-request-headers": "authorization" },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get("access-control-allow-origin"), page);
    assert.match(preflight.headers.get("access-control-allow-headers"), /authorization/);
    const health = await fetch(s.url + "/health", { headers: { origin: page } });
    assert.equal(health.headers.get("access-control-allow-origin"), page);
    assert.match(health.headers.get("access-control-expose-headers"), /set-auth-token/);
    for (const origin of ["https://example.test", "http://127.0.0.1.example.test", "null"]) {
      const other = await fetch(s.url + "/health", { headers: { origin } });
      assert.equal(other.headers.get("access-control-allow-origin"), null, origin);
      const refused = await fetch(s.url + "/health", { method: "OPTIONS", headers: { origin, "access-control-request-method": "GET" } });
      assert.equal(refused.status, 403, origin);
    }
  });
});

describe("account change stream and going away", () => {
  test("opens with ready, carries access and ends after signed-out; refuses a dead token", async () => {
    const tok = s.signIn("ada@example.test");
    assert.equal((await fetch(s.url + "/api/me/changes", { headers: { authorization: "Bearer nope" } })).status, 401);
    const res = await fetch(s.url + "/api/me/changes", { headers: { authorization: `Bearer ${tok}` } });
    assert.equal(res.headers.get("content-type"), "text/event-stream");
    const reader = res.body.getReader();
    let text = "";
    const readUntil = async (part) => {
      while (!text.includes(part)) {
        const { done, value } = await reader.read();
        if (done) return false;
        text += new TextDecoder().decode(value);
      }
      return true;
    };
    assert.ok(await readUntil("event: ready\n"));
    await until(() => s.changes.count(ada.id) === 1, "the stream");
    s.changes.send(ada.id, "access");
    assert.ok(await readUntil("event: access\n"));
    s.changes.send(ada.id, "signed-out");
    assert.ok(await readUntil("event: signed-out\n"));
    assert.equal((await reader.read()).done, true);
    assert.equal(s.changes.count(ada.id), 0);
  });

  test("down drops connections and refuses new ones; up answers on the same port with the same records", async () => {
    const other = await startStandin();
    try {
      const user = other.state.addUser({ email: "bo@example.test", password: "pw" });
      const tok = other.signIn("bo@example.test");
      const stream = await fetch(other.url + "/api/me/changes", { headers: { authorization: `Bearer ${tok}` } });
      const reading = stream.body.getReader();
      await other.down();
      await assert.rejects(async () => {
        for (;;) if ((await reading.read()).done) throw new Error("ended");
      });
      await assert.rejects(fetch(other.url + "/health"));
      await other.up();
      const session = await fetch(other.url + "/api/auth/get-session", { headers: { authorization: `Bearer ${tok}` } });
      assert.equal((await session.json()).user.id, user.id);
    } finally {
      await other.stop();
    }
  });
});

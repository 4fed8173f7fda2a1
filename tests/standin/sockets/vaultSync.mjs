// The channel socket "/vault-sync": a hello with the client's state vectors, the backfill of
// what it lacks as binary document frames, `ready`, then live frames for changes, relayed
// presence and voice frames, and control frames the tests send.
// Further hello fault fields read here: `beforeReady` (text frames sent after the backfill and
// before `ready`) and `on: "beforeReady"` (with `close`: close right after those frames).
import { Y } from "../deps.mjs";

/** Binary document frame: [u16 BE docId length][docId UTF-8][Yjs v1 update]. */
export function docFrame(docId, update) {
  const id = Buffer.from(docId, "utf8");
  const head = Buffer.alloc(2);
  head.writeUInt16BE(id.length);
  return Buffer.concat([head, id, Buffer.from(update)]);
}

/** Reads a document frame back: {docId, update}. */
export function readDocFrame(buf) {
  const n = buf.readUInt16BE(0);
  return { docId: buf.subarray(2, 2 + n).toString("utf8"), update: new Uint8Array(buf.subarray(2 + n)) };
}

// True when the client's state vector holds everything the server's does.
const covers = (client, server) => [...server].every(([id, clock]) => (client.get(id) ?? 0) >= clock);

/** The channel socket handler over the shared state, documents and faults. */
export function createChannels({ state, docs, faults, beatMs = 0 }) {
  const sockets = new Set(); // {ws, userId, vaultId, quiet}
  const hellos = []; // {vaultId, userId, at}: every hello taken

  const sendJson = (s, obj) => s.ws.readyState === 1 && !s.quiet && s.ws.send(JSON.stringify(obj));
  const sendBin = (s, buf) => s.ws.readyState === 1 && !s.quiet && s.ws.send(buf);

  docs.onUpdate((docId, update, origin) => {
    const vaultId = state.notes.get(docId)?.vaultId;
    for (const s of sockets) {
      if (s.vaultId !== vaultId || origin === s || !state.accessOf(s.userId, vaultId)) continue;
      sendBin(s, docFrame(docId, update));
    }
  });

  function hello(s, msg) {
    const fault = faults.take("WS", "/vault-sync", { userId: s.userId, hello: msg });
    const grant = state.vaultSyncTokens.get(msg.token ?? "");
    if (!grant || !state.accessOf(grant.userId, grant.vaultId)) return s.ws.close(4401, "unauthorised");
    Object.assign(s, { userId: grant.userId, vaultId: grant.vaultId, device: msg.device ?? null });
    hellos.push({ vaultId: grant.vaultId, userId: grant.userId, at: Date.now() });
    if (fault?.close && fault.on !== "ready" && fault.on !== "beforeReady") return s.ws.close(fault.close, fault.reason ?? "");
    if (fault?.err) {
      sendJson(s, { t: "err", message: fault.err });
      if (fault.close !== false) s.ws.close(1011, fault.err);
      return;
    }
    const vault = state.vaults.get(s.vaultId);
    const manifest = msg.manifest && typeof msg.manifest === "object" ? msg.manifest : {};
    const held = new Set(Array.isArray(msg.held) ? msg.held : []);
    const marker = /^\d+$/.test(String(msg.marker ?? "")) ? Number(msg.marker) : null;
    const empty = [];
    const behind = [];
    for (const note of state.notesOf(s.vaultId)) {
      const id = note.docId;
      if (docs.isEmpty(id)) empty.push(id);
      const known = typeof manifest[id] === "string";
      if (known && marker !== null && marker <= vault.seq && docs.changedAt(id) <= marker && !held.has(id)) continue;
      const clientSv = known ? new Uint8Array(Buffer.from(manifest[id], "base64")) : undefined;
      if (clientSv) {
        const client = Y.decodeStateVector(clientSv);
        const server = Y.decodeStateVector(docs.stateVector(id));
        if (!covers(server, client)) behind.push(id);
        if (covers(client, server) && !held.has(id)) continue;
      } else if (docs.isEmpty(id) && !held.has(id)) continue;
      sendBin(s, docFrame(id, docs.encode(id, clientSv)));
    }
    for (const frame of fault?.beforeReady ?? []) sendJson(s, frame);
    if (fault?.close && fault.on === "beforeReady") return s.ws.close(fault.close, fault.reason ?? "");
    s.ready = true;
    const ready = { t: "ready", empty, behind, marker: String(vault.seq), ...(beatMs ? { beat: beatMs } : {}), ...(fault?.ready ?? {}) };
    sendJson(s, ready);
    if (fault?.close && fault.on === "ready") return s.ws.close(fault.close, fault.reason ?? "");
    if (fault?.silentAfterReady) s.quiet = true;
    if (beatMs) s.beat = setInterval(() => sendJson(s, { t: "beat" }), beatMs);
  }

  function relayVoice(s, buf) {
    const n = buf.readUInt16BE(1);
    let header;
    try {
      header = JSON.parse(buf.subarray(3, 3 + n).toString("utf8"));
    } catch {
      return;
    }
    const user = state.users.get(s.userId);
    header = { ...header, u: s.userId, m: header.m ?? user?.name ?? "", c: header.c ?? null };
    const head = Buffer.from(JSON.stringify(header), "utf8");
    const len = Buffer.alloc(2);
    len.writeUInt16BE(head.length);
    const out = Buffer.concat([Buffer.from([1]), len, head, buf.subarray(3 + n)]);
    for (const o of sockets) if (o !== s && o.ready && o.vaultId === s.vaultId) sendBin(o, out);
  }

  return {
    sockets,
    hellos,
    /** Takes a freshly upgraded socket. */
    handle(ws) {
      const s = { ws, userId: null, vaultId: null, ready: false, quiet: false, beat: null };
      sockets.add(s);
      ws.on("close", () => {
        clearInterval(s.beat);
        sockets.delete(s);
      });
      ws.on("message", (data, isBinary) => {
        if (isBinary) {
          if (s.ready && data[0] === 1 && data.length >= 3) relayVoice(s, Buffer.from(data));
          return;
        }
        let msg;
        try {
          msg = JSON.parse(data.toString());
        } catch {
          return;
        }
        if (!s.userId) {
          if (msg?.t === "hello") hello(s, msg);
          else ws.close(4401, "hello expected");
          return;
        }
        if (msg?.t === "presence") {
          const out = { t: "presence", userId: s.userId, docId: msg.docId ?? null, name: msg.name ?? "", color: msg.color ?? null, status: msg.status ?? null };
          for (const o of sockets) if (o !== s && o.ready && o.vaultId === s.vaultId) sendJson(o, out);
        }
      });
    },
    /** Sends a control frame (an object) or a binary frame to every ready socket of a channel, but those of `exceptUserId`. */
    broadcast(vaultId, frame, exceptUserId = null) {
      for (const s of sockets) {
        if (s.vaultId !== vaultId || !s.ready || s.userId === exceptUserId) continue;
        if (Buffer.isBuffer(frame) || frame instanceof Uint8Array) sendBin(s, frame);
        else sendJson(s, frame);
      }
    },
    /** Closes every socket of a channel (or all) with a code. */
    close(code, reason = "", vaultId) {
      for (const s of sockets) if (vaultId === undefined || s.vaultId === vaultId) s.ws.close(code, reason);
    },
    /** Open sockets that finished their hello, per channel. */
    count: (vaultId) => [...sockets].filter((s) => s.ready && (vaultId === undefined || s.vaultId === vaultId)).length,
    stop() {
      for (const s of sockets) {
        clearInterval(s.beat);
        s.ws.terminate();
      }
    },
  };
}

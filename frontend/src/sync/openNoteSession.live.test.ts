// @vitest-environment node
// The open note's session against the sync server stand-in, with a recording engine and host in
// place of the sync engine and the page: mapped notes open live with presence, others open
// locally; the first sync is confirmed to the engine; the server state of a note can be read.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { WebSocket } from "ws";
import * as Y from "yjs";
import { NoteSession } from "./noteSession";
import type { SessionStatus } from "./noteStatus";
import { OpenNoteSession, openDocState, type OpenNoteBridge, type OpenNoteEngine } from "./openNoteSession";
import { presenceColour } from "./presence";
import { serverStateOfNote, stateText } from "./serverState";
import { standinSessionApi } from "./testing/standinApi";
import { standinWithNote, until, type StandinNote } from "./testing/standinFixture";

let { standin, vaultId, docId, userId, token } = {} as StandinNote;

beforeEach(async () => {
  ({ standin, vaultId, docId, userId, token } = await standinWithNote());
});

afterEach(async () => {
  await standin.stop();
});

/** A note bridge of the open note: its document, the file's text, and the first-sync hold. */
function bridgeOf(id: string, file = "") {
  const doc = new Y.Doc();
  const bridge = {
    docId: id,
    doc,
    awaitingFirstSync: true,
    released: 0,
    unreachable: 0,
    markVaultUnreachable: () => void bridge.unreachable++,
    serialize: () => doc.getText("content").toString(),
    releaseHold: () => void bridge.released++,
    seedFromFileIfEmpty: async () => {
      bridge.awaitingFirstSync = false;
      if (doc.getText("content").length > 0 || file === "") return false;
      doc.getText("content").insert(0, file);
      return true;
    },
  };
  return bridge satisfies OpenNoteBridge;
}

function engineDouble(mappings: Record<string, string>, syncable = true) {
  const calls: string[] = [];
  const states: string[] = [];
  const engine: OpenNoteEngine = {
    isSyncable: () => syncable,
    registry: {
      getMapping: (path) => (mappings[path] ? { docId: mappings[path] } : null),
      heldEdits: () => false,
    },
    holdsUnsettledEdits: () => false,
    setSuppressedDoc: (id) => calls.push(`suppress ${id}`),
    forgetEmptyVerdict: (id) => calls.push(`forget ${id}`),
    client: standinSessionApi(standin.url, token),
    heldOnUnlock: (id) => calls.push(`heldOnUnlock ${id}`),
    reportOpenDocState: (_id, state) => states.push(state),
    confirmOpenDocPushed: (id) => calls.push(`pushed ${id}`),
    releaseForOpen: (id) => void calls.push(`release ${id}`),
    settleHeldForOpen: (id) => void calls.push(`settle ${id}`),
    holdDocUntil: (id) => calls.push(`hold ${id}`),
    rejoinDoc: (id) => calls.push(`rejoin ${id}`),
    holdApart: (id) => calls.push(`apart ${id}`),
    presenceIdentity: () => ({ id: userId, name: "Ada" }),
    scope: { vaultId },
    noteSession: (options) => new NoteSession(options),
  };
  return { engine, calls, states };
}

function hostDouble() {
  const statuses: SessionStatus[] = [];
  const pending: boolean[] = [];
  return {
    statuses,
    pending,
    host: {
      emitStatus: (status: SessionStatus) => statuses.push(status),
      sessionRejected: () => {},
      activityListeners: { onPending: (p: boolean) => pending.push(p), onFlushed: () => {} },
      activityStatus: () => "busy",
      presencePhoto: () => null,
    },
  };
}

describe("the open note's session", { timeout: 30_000 }, () => {
  it("opens a mapped note live: suppressed in the store, presence shown, seeded and confirmed once synced", async () => {
    const { engine, calls, states } = engineDouble({ "a.md": docId });
    const { host, statuses } = hostDouble();
    const open = new OpenNoteSession({ engine: () => engine, host, sessionOptions: { WebSocket } });
    const bridge = bridgeOf(docId, "from the file");
    const opened = open.open(bridge, "a.md", docId);
    expect(opened.sync).not.toBeNull();
    expect([opened.status, opened.readOnly, open.docId, open.hasProvider]).toEqual(["connecting", false, docId, true]);
    expect(calls.slice(0, 2)).toEqual([`suppress ${docId}`, `forget ${docId}`]);
    expect(opened.awareness.getLocalState()?.user).toEqual({
      id: userId,
      name: "Ada",
      color: presenceColour(userId),
      status: "busy",
    });
    await until(() => calls.includes(`pushed ${docId}`), "the push to be confirmed");
    // The server copy was empty after the sync, so the file's text seeded the note and reached the server.
    expect(standin.docs.text(docId)).toBe("from the file");
    expect(states[0]).toBe("syncing");
    expect(states).toContain("synced");
    expect([open.providerStatus, statuses.includes("synced")]).toEqual(["synced", true]);
    // Acknowledged and settled: nothing of the open note is left unsent.
    await until(() => !open.unsent, "the open note to have nothing unsent");

    const holding = Promise.resolve();
    open.close(holding);
    expect(calls.slice(-2)).toEqual([`hold ${docId}`, "suppress null"]);
    expect([open.hasProvider, open.docId, statuses.at(-1)]).toEqual([false, null, "offline"]);
  });

  it.each([
    ["a note without a mapping", {}, docId],
    ["a mapping that names another doc than the open bridge", { "a.md": "other-doc" }, docId],
  ])("opens %s locally with status offline", (_name, mappings, bridgeDoc) => {
    const { engine, calls } = engineDouble(mappings);
    const open = new OpenNoteSession({ engine: () => engine, host: hostDouble().host });
    const opened = open.open(bridgeOf(bridgeDoc), "a.md", bridgeDoc);
    expect([opened.sync, opened.readOnly, opened.status, open.hasProvider]).toEqual([null, false, "offline", false]);
    expect(calls).toEqual(["suppress null"]);
    expect((opened.awareness.getLocalState()?.user as { id: string }).id).toBe(userId);
    open.close();
  });

  it("prepare keeps the store off a mapped note before taking it out, and settles its held edits", async () => {
    const { engine, calls } = engineDouble({ "a.md": docId });
    const open = new OpenNoteSession({ engine: () => engine, host: hostDouble().host });
    await open.prepare("a.md");
    await open.prepare("unmapped.md");
    // Suppressed first: an update reaching the store while the editor's bridge loads is left alone.
    expect(calls).toEqual([`suppress ${docId}`, `release ${docId}`, `settle ${docId}`]);
    // An opening given up before its session exists hands the note back to the store.
    open.close();
    expect(calls.slice(3)).toEqual(["suppress null"]);
  });

  it("leaves a note open with no channel sync to its editor as a channel starts under it, until it closes", async () => {
    const local = new OpenNoteSession({ engine: () => null, host: hostDouble().host });
    local.open(bridgeOf(docId), "a.md", null);
    const { engine, calls } = engineDouble({ "b.md": "doc-b" });
    const open = new OpenNoteSession({ engine: () => engine, host: hostDouble().host });
    open.shieldFrom(local);
    expect(calls).toEqual([`suppress ${docId}`, `apart ${docId}`]);
    // The next note readied before this editor closes leaves the note apart meanwhile.
    await open.prepare("b.md");
    expect(calls.slice(2)).toEqual(["release doc-b", "settle doc-b"]);
    // The store takes the note again only once the editor's last writes are done, and the
    // channel then catches it up, once.
    open.close(Promise.resolve());
    expect(calls.slice(4)).toEqual([`hold ${docId}`, "suppress null", `rejoin ${docId}`]);
    open.close();
    expect(calls.filter((c) => c.startsWith("rejoin"))).toHaveLength(1);
  });

  it("leaves a note opened before its channel's sync is ready to its editor, until it closes", () => {
    const { engine, calls } = engineDouble({}, false);
    const open = new OpenNoteSession({ engine: () => engine, host: hostDouble().host });
    const opened = open.open(bridgeOf(docId), "a.md", docId);
    expect([opened.sync, opened.status]).toEqual([null, "offline"]);
    // The store opens no bridge of its own on the note once the sync is ready: it would take in
    // the same outside edit of the file that the editor's bridge merges.
    expect(calls).toEqual(["suppress null", `suppress ${docId}`, `apart ${docId}`]);
    open.close(Promise.resolve());
    expect(calls.slice(3)).toEqual([`hold ${docId}`, "suppress null", `rejoin ${docId}`]);
  });

  it("a refused note releases a waiting bridge's hold when access is gone", async () => {
    standin.faults.set("POST /api/sync-token", { status: 403 });
    const { engine } = engineDouble({ "a.md": docId });
    const open = new OpenNoteSession({
      engine: () => engine,
      host: hostDouble().host,
      sessionOptions: { WebSocket },
    });
    const bridge = bridgeOf(docId, "local text");
    const opened = open.open(bridge, "a.md", docId);
    await until(() => bridge.released === 1, "the hold to be released");
    expect(openDocState(opened.sync!.status)).toBe("error");
    open.close();
  });
});

describe("the server state of a note", { timeout: 30_000 }, () => {
  it("reads the server's full state through a throw-away session, or null when it cannot sync", async () => {
    standin.docs.setText(docId, "on the server");
    const api = standinSessionApi(standin.url, token);
    const state = await serverStateOfNote({ api, docId, vaultId, WebSocket });
    expect(stateText(state!)).toBe("on the server");
    standin.faults.set("POST /api/sync-token", { status: 404 });
    expect(await serverStateOfNote({ api, docId, vaultId, WebSocket })).toBeNull();
  });
});

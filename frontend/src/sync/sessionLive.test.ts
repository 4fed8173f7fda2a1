// @vitest-environment node
// A channel session's content run against the sync server stand-in, through the real channel
// socket, upload runs and live note sessions: faults during the run (429 with retry-after, 5xx,
// a dropped socket, a token that expires) end, after Sync now, with every note on the server once.
import { afterEach, describe, expect, it } from "vitest";
import { WebSocket } from "ws";
import * as Y from "yjs";
import { memorySink, standinChannel, type Channel } from "./testing/channelSocketFixture";
import { NoteSession } from "./noteSession";
import { liveWorld, type World } from "./testing/sessionDoubles";
import { uploadDrains, vaultEngines } from "./sessionWiring";
import { standinSessionApi } from "./testing/standinApi";
import { quietOpenNoteHost } from "./testing/quietOpenNoteHost";
import { until } from "./testing/standinFixture";
import { vaultSyncToken } from "../server/endpoints";
import { ServerClient } from "../server/serverClient";
import { OpenNoteSession, type OpenNoteEngine } from "./openNoteSession";
import type { RunBridge, UploadDeps } from "./uploadRun";
import type { SyncSocket } from "./vaultSyncClient";

let ch: Channel | undefined;
let world: World | undefined;
afterEach(async () => {
  world?.session.halt();
  await ch?.standin.stop();
  ch = world = undefined;
});

/** Note operations over documents held in memory (`docs`, by id), seeded from the files of `w`. */
function noteOps(c: Channel, files: () => Map<string, string>, docs = new Map<string, Y.Doc>()): UploadDeps {
  const api = standinSessionApi(c.standin.url, c.token);
  return {
    async acquire(docId, relPath): Promise<RunBridge> {
      const doc = docs.get(docId) ?? new Y.Doc();
      docs.set(docId, doc);
      const text = doc.getText("content");
      const ingest = async () => {
        const file = files().get(relPath) ?? "";
        if (text.toString() === file) return false;
        doc.transact(() => {
          text.delete(0, text.length);
          text.insert(0, file);
        });
        return true;
      };
      return { doc, ingestNow: ingest, seedFromFileIfEmpty: ingest, flushEgest: async () => {} };
    },
    release: async () => {},
    connect: ({ docId, vaultId, doc }) =>
      new NoteSession({ api, doc, docId, vaultId, WebSocket, onAcknowledged: () => {}, log: () => {} }),
    readFile: async (relPath) => files().get(relPath) ?? null,
  };
}

/** A channel session of `notes` over the real channel socket, upload runs and live note sessions of `c`. */
async function realWorld(c: Channel, notes: Record<string, string>, docs = new Map<string, Y.Doc>()): Promise<World> {
  const rest = new ServerClient({ baseUrl: c.standin.url, token: c.token });
  let files = new Map<string, string>();
  const w = await liveWorld(notes, {
    synced: false,
    real: {
      vaultId: c.vaultId,
      ids: c.docIds,
      makeEngine: vaultEngines({
        api: {
          getBaseUrl: () => rest.getBaseUrl(),
          getClientId: () => rest.getClientId(),
          vaultSyncToken: (id) => vaultSyncToken(rest, id),
        },
        vaultId: c.vaultId,
        sink: memorySink(),
        wsFactory: (url) => new WebSocket(url) as unknown as SyncSocket,
        log: () => {},
      }),
      makeDrain: uploadDrains(
        noteOps(c, () => files, docs),
        { concurrency: 2, pauseRecheckMs: 1_000 },
      ),
    },
  });
  files = w.files;
  return w;
}

describe("a content run against the stand-in", { timeout: 60_000 }, () => {
  it("faults during the run end, after Sync now, with every note on the server once", async () => {
    const notes = { "a.md": "alpha\n", "b.md": "bravo\n", "c.md": "charlie\n", "d.md": "delta\n" };
    const c = (ch = await standinChannel(Object.fromEntries(Object.keys(notes).map((p) => [p, ""]))));
    const faults = c.standin.faults;
    faults.set("POST /api/sync-token", { retryAfter: 1, times: 1 });
    faults.set("POST /api/sync-token", { status: 503, afterCalls: 1, times: 1 });
    faults.set("WS /sync", { on: "connect", close: 1011, times: 1 });
    faults.set("POST /api/sync-token", { status: 401, afterCalls: 3, times: 1 });
    const w = (world = await realWorld(c, notes));
    const onServer = () => c.docIds.map((id) => c.standin.docs.text(id));
    await until(() => w.session.channelStatus() === "synced", "the channel socket", 20_000);
    await until(
      () =>
        w.session.currentReport().progress?.phase === "done" || w.session.currentReport().progress?.phase === "error",
      "the first run",
      40_000,
    );
    if (onServer().join("") !== Object.values(notes).join("")) {
      w.session.retrySync();
      await w.advance(10);
      await until(() => onServer().join("") === Object.values(notes).join(""), "the notes after Sync now", 40_000);
    }
    expect(onServer()).toEqual(Object.values(notes));
    await until(() => !w.session.hasUnsentWork(), "nothing unsent", 20_000);
    expect(w.session.syncFailures().content).toEqual([]);
  });
});

/** The open-note engine of the page over the channel session of `w` (see the store's live sync). */
function openNoteEngine(w: World, c: Channel): OpenNoteEngine {
  const session = w.session;
  return {
    isSyncable: () => session.isSyncable(),
    registry: {
      getMapping: (path) => (w.mapped.has(path) ? { docId: w.mapped.get(path)! } : null),
      heldEdits: () => false,
    },
    holdsUnsettledEdits: (docId) => session.holdsUnsettledEdits(docId),
    setSuppressedDoc: (docId) => session.setSuppressedDoc(docId),
    forgetEmptyVerdict: (docId) => session.forgetEmptyVerdict(docId),
    client: standinSessionApi(c.standin.url, c.token),
    heldOnUnlock: () => {},
    reportOpenDocState: (docId, state) => session.reportOpenDocState(docId, state),
    confirmOpenDocPushed: (docId) => session.confirmOpenDocPushed(docId),
    releaseForOpen: () => {},
    settleHeldForOpen: () => {},
    holdDocUntil: () => {},
    rejoinDoc: (docId) => session.rejoinDoc(docId),
    holdApart: (docId) => session.holdApartForEditor(docId),
    presenceIdentity: () => null,
    scope: { vaultId: c.vaultId },
    noteSession: (options) => new NoteSession(options),
  };
}

/** The editor's bridge of a note whose document is `doc`; what is typed in it reaches its file in `w`. */
function editorBridge(w: World, path: string, doc: Y.Doc) {
  const text = doc.getText("content");
  return {
    doc,
    awaitingFirstSync: false,
    markVaultUnreachable: () => {},
    releaseHold: () => {},
    seedFromFileIfEmpty: async () => false,
    serialize: () => text.toString(),
    type(words: string) {
      text.insert(0, words);
      w.files.set(path, text.toString());
    },
  };
}

describe("a note its editor held apart as the channel's sync started", { timeout: 60_000 }, () => {
  it("reopened live and closed before its push was confirmed, is sent once it is handed back", async () => {
    const c = (ch = await standinChannel({ "a.md": "" }));
    const docs = new Map<string, Y.Doc>();
    const w = (world = await realWorld(c, { "a.md": "alpha\n" }, docs));
    const [docId] = c.docIds;
    await until(() => c.standin.docs.text(docId) === "alpha\n" && !w.session.hasUnsentWork(), "the first run", 40_000);
    const doc = docs.get(docId)!;
    // Open with no channel sync as the channel's starts: the channel leaves the note to its editor.
    const local = new OpenNoteSession({ engine: () => null, host: quietOpenNoteHost });
    const first = editorBridge(w, "a.md", doc);
    local.open(first, "a.md", docId);
    const open = new OpenNoteSession({
      engine: () => openNoteEngine(w, c),
      host: quietOpenNoteHost,
      sessionOptions: { WebSocket },
    });
    open.shieldFrom(local);
    first.type("held ");
    // Handed back, it opens anew with a live session whose token is slow to come, so the push of
    // the channel's catching up is skipped while the note is the editor's.
    open.close();
    await open.prepare("a.md");
    c.standin.faults.set("POST /api/sync-token", { delayMs: 20_000, times: 1 });
    const live = editorBridge(w, "a.md", doc);
    open.open(live, "a.md", docId);
    await w.advance(800);
    live.type("live ");
    // The live session closes before the server confirmed anything.
    open.close();
    await w.advance(800);
    await until(() => c.standin.docs.text(docId) === "live held alpha\n", "the words on the server", 40_000);
    await until(() => !w.session.hasUnsentWork(), "nothing unsent", 20_000);
    expect(w.session.describeDoc(docId)).toMatchObject({ pushed: true, diverged: false });
    expect(doc.getText("content").toString()).toBe("live held alpha\n");
  });
});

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
import { until } from "./testing/standinFixture";
import { vaultSyncToken } from "../server/endpoints";
import { ServerClient } from "../server/serverClient";
import type { RunBridge, UploadDeps } from "./uploadRun";
import type { SyncSocket } from "./vaultSyncClient";

let ch: Channel | undefined;
let world: World | undefined;
afterEach(async () => {
  world?.session.halt();
  await ch?.standin.stop();
  ch = world = undefined;
});

/** Note operations over documents held in memory, seeded from the files of `w`. */
function noteOps(c: Channel, files: () => Map<string, string>): UploadDeps {
  const api = standinSessionApi(c.standin.url, c.token);
  const docs = new Map<string, Y.Doc>();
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

describe("a content run against the stand-in", { timeout: 60_000 }, () => {
  it("faults during the run end, after Sync now, with every note on the server once", async () => {
    const notes = { "a.md": "alpha\n", "b.md": "bravo\n", "c.md": "charlie\n", "d.md": "delta\n" };
    const c = (ch = await standinChannel(Object.fromEntries(Object.keys(notes).map((p) => [p, ""]))));
    const rest = new ServerClient({ baseUrl: c.standin.url, token: c.token });
    const faults = c.standin.faults;
    faults.set("POST /api/sync-token", { retryAfter: 1, times: 1 });
    faults.set("POST /api/sync-token", { status: 503, afterCalls: 1, times: 1 });
    faults.set("WS /sync", { on: "connect", close: 1011, times: 1 });
    faults.set("POST /api/sync-token", { status: 401, afterCalls: 3, times: 1 });
    let files = new Map<string, string>();
    const w = (world = await liveWorld(notes, {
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
          noteOps(c, () => files),
          { concurrency: 2, pauseRecheckMs: 1_000 },
        ),
      },
    }));
    files = w.files;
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

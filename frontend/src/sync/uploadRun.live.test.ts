// @vitest-environment node
// Upload runs against the sync server stand-in: phases and note states in order, a stopped run
// run again opens no live session for notes already pushed, and the server ends with each file's
// text. The registry's mappings and `isPushed` are a double.
import { afterEach, describe, expect, it } from "vitest";
import { WebSocket } from "ws";
import * as Y from "yjs";
import { startStandin, type Standin } from "../../../tests/standin/server.mjs";
import { addChannelNotes } from "../../../tests/standin/sockets/channelNotes.mjs";
import { NoteSession } from "./noteSession";
import { ProgressSink, type DocState, type ProgressSnapshot } from "./progressSink";
import { runFromRegistry, type RunRegistry } from "./testing/runRegistry";
import { standinSessionApi } from "./testing/standinApi";
import { UploadRun, type RunBridge, type UploadDeps, type UploadNote, type UploadRunOptions } from "./uploadRun";

let standin: Standin;
afterEach(() => standin?.stop());

/** A channel on the stand-in with these files mapped to notes the server holds empty. */
async function channel(files: Record<string, string>) {
  standin = await startStandin();
  const empty = Object.fromEntries(Object.keys(files).map((relPath) => [relPath, ""]));
  const { vaultId, docIds, token } = addChannelNotes(standin, empty);
  const notes: UploadNote[] = Object.keys(files).map((relPath, i) => ({ relPath, docId: docIds[i]! }));
  const api = standinSessionApi(standin.url, token);
  const disk = new Map(Object.entries(files));
  const docs = new Map<string, Y.Doc>();
  const pushed = new Set<string>();
  // A double of the channel registry: its path mappings and pushed marks.
  const registry: RunRegistry = {
    byPath: new Map(notes.map((n) => [n.relPath, { vaultId, docId: n.docId }])),
    isPushed: (id) => pushed.has(id),
    markPushed: (id) => void pushed.add(id),
  };
  const deps: UploadDeps = {
    async acquire(docId, relPath): Promise<RunBridge> {
      const doc = docs.get(docId) ?? new Y.Doc();
      docs.set(docId, doc);
      const text = doc.getText("content");
      return {
        doc,
        ingestNow: async () => false,
        seedFromFileIfEmpty: async () => {
          if (text.length > 0) return false;
          text.insert(0, disk.get(relPath) ?? "");
          return true;
        },
        flushEgest: async () => disk.set(relPath, text.toString()),
      };
    },
    release: async () => {},
    connect: ({ docId, vaultId: v, doc }) =>
      new NoteSession({ api, doc, docId, vaultId: v, WebSocket, onAcknowledged: () => {}, log: () => {} }),
    readFile: async (relPath) => disk.get(relPath) ?? null,
  };
  return { vaultId, notes, api, disk, registry, pushed, deps };
}

/** A run over the channel's notes with the registry double. */
function runOf(c: Awaited<ReturnType<typeof channel>>, extra: Partial<UploadRunOptions>): UploadRun {
  return new UploadRun({ ...runFromRegistry(c.registry, c.vaultId), deps: c.deps, ...extra });
}

function recorder() {
  const events: string[] = [];
  const sink = new ProgressSink({
    throttleMs: 0,
    onProgress: (s: ProgressSnapshot | null) =>
      events.push(s === null ? "null" : `${s.phase} ${s.done}/${s.total} failed ${s.failed}`),
    onDocState: (states: Map<string, DocState | null>) => {
      for (const [id, state] of states) events.push(`${id} ${state}`);
    },
  });
  return { events, sink };
}

describe("an upload run", { timeout: 30_000 }, () => {
  it("reports its phase and every note's states in order, and the server ends with each file", async () => {
    const c = await channel({ "a.md": "alpha", "b.md": "bravo", "c.md": "charlie" });
    const [a, b, cNote] = c.notes.map((n) => n.docId) as [string, string, string];
    c.pushed.add(a);
    const { events, sink } = recorder();
    const run = runOf(c, { progress: sink, concurrency: 1 });
    expect(await run.run()).toEqual({ total: 2, pushed: 2, failed: 0, aborted: false, cancelled: false });
    // Note states in the order they were reported; snapshots as they changed.
    expect(events.filter((e) => !e.includes("/"))).toEqual([
      `${a} synced`,
      `${b} queued`,
      `${cNote} queued`,
      `${b} syncing`,
      `${b} synced`,
      `${cNote} syncing`,
      `${cNote} synced`,
    ]);
    const snapshots = events.filter((e) => e.includes("/"));
    expect(snapshots.filter((e, i) => e !== snapshots[i - 1])).toEqual([
      "idle 0/0 failed 0",
      "uploading 0/2 failed 0",
      "uploading 1/2 failed 0",
      "uploading 2/2 failed 0",
    ]);
    expect([b, cNote].map((id) => standin.docs.text(id))).toEqual(["bravo", "charlie"]);
  });

  it("stopped and run again, opens no live session for notes already pushed", async () => {
    const files = { "a.md": "one", "b.md": "two", "c.md": "three", "d.md": "four" };
    const c = await channel(files);
    const sink = new ProgressSink({
      throttleMs: 0,
      onDocState: (states) => {
        if ([...states.values()].includes("synced")) run.stop();
      },
    });
    const run = runOf(c, { progress: sink, concurrency: 1 });
    const first = await run.run();
    expect(first).toMatchObject({ pushed: 1, cancelled: true });
    expect(c.api.mints).toBe(1);

    const again = runOf(c, { concurrency: 2 });
    expect(await again.run()).toMatchObject({ total: 3, pushed: 3, failed: 0 });
    expect(c.api.mints).toBe(4);
    expect(c.notes.map((n) => standin.docs.text(n.docId))).toEqual(Object.values(files));
    expect(c.notes.map((n) => c.disk.get(n.relPath))).toEqual(Object.values(files));
  });
});

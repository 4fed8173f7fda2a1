// @vitest-environment node
// The upload run's limits, failure streak and empty queue over doubles of the bridge and session;
// the progress sink's throttle; the retry helper and the worker pool.
import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { DocOpenInEditorError } from "./docOpenInEditorError";
import { ManualClock } from "./testing/manualClock";
import { ProgressSink } from "./progressSink";
import { runPool } from "./runPool";
import { UploadRun, type RunSession, type UploadDeps } from "./uploadRun";
import { withRetry } from "./withRetry";

/** Deps whose sessions sync and flush as `answers` says, note by note (default: both). */
function doubles(answers: Record<string, { synced?: boolean; open?: Error }> = {}, file = "text") {
  const connected: string[] = [];
  const deps: UploadDeps = {
    acquire: async (docId) => {
      const open = answers[docId]?.open;
      if (open) throw open;
      return {
        doc: new Y.Doc(),
        ingestNow: async () => false,
        seedFromFileIfEmpty: async () => true,
        flushEgest: async () => {},
      };
    },
    release: async () => {},
    readFile: async () => file,
    connect: ({ docId }): RunSession => {
      connected.push(docId);
      const synced = answers[docId]?.synced ?? true;
      return {
        readOnly: false,
        isSynced: synced,
        pausedMs: null,
        rateLimitedMs: null,
        whenSynced: async () => {},
        whenFlushed: async () => synced,
        destroy: () => {},
      };
    },
  };
  return { deps, connected };
}

const notes = (n: number) => Array.from({ length: n }, (_, i) => ({ docId: `d${i}`, relPath: `n${i}.md` }));
const quiet = { log: () => {} };

describe("upload run", () => {
  it.each([
    [10_485_761, "too large to sync (10.0 MB; the limit is 10 MB)", 0],
    [10_485_760, null, 1],
  ])("a file of %i bytes", async (size, reason, sent) => {
    const { deps, connected } = doubles({}, "x".repeat(size));
    const run = new UploadRun({ vaultId: "v", notes: notes(1), deps, ...quiet });
    await run.run();
    expect(connected).toHaveLength(sent);
    expect(run.failedDocs()).toEqual(
      reason === null ? [] : [{ docId: "d0", relPath: "n0.md", reason, permanent: true }],
    );
  });

  it.each([
    ["opened in the editor meanwhile counts ok", true, []],
    [
      "let go for another writer fails, to be tried again",
      false,
      ["open failed: the note was closed while it was being sent"],
    ],
  ])("a note whose bridge is closed while it is sent is never marked sent: %s", async (_name, opened, reasons) => {
    const { deps } = doubles();
    const bridge = { ...(await deps.acquire("d0", "n0.md")), isDestroyed: false };
    let inEditor = false;
    const connect = deps.connect;
    deps.acquire = async () => bridge;
    deps.connect = (args) => ({
      ...connect(args),
      whenFlushed: async () => {
        bridge.isDestroyed = true;
        inEditor = opened;
        return true;
      },
    });
    const pushed: string[] = [];
    const run = new UploadRun({
      vaultId: "v",
      notes: notes(1),
      deps,
      markPushed: (docId) => pushed.push(docId),
      skip: () => inEditor,
      ...quiet,
    });
    await run.run();
    expect([pushed, run.failedDocs().map((f) => f.reason)]).toEqual([[], reasons]);
  });

  it.each([
    { what: "moved before its turn", at: ["b.md"], opened: ["b.md"], pushed: ["d0"] },
    { what: "moved again as it was opened", at: ["b.md", "c.md"], opened: ["b.md", "c.md"], pushed: ["d0"] },
    { what: "taken out of the channel", at: [undefined], opened: [], pushed: [] },
  ])("a note $what since the run was queued is read and sent where its file is now", async (c) => {
    const { deps } = doubles();
    const acquire = deps.acquire;
    // Where the note's file is: each opening while a later place waits moves it there.
    const places = [...c.at];
    const opened: string[] = [];
    const read: string[] = [];
    deps.acquire = async (docId, relPath) => {
      opened.push(relPath);
      if (places.length > 1) places.shift();
      return acquire(docId, relPath);
    };
    deps.readFile = async (relPath) => (read.push(relPath), "text");
    const pushed: string[] = [];
    const run = new UploadRun({
      vaultId: "v",
      notes: [{ docId: "d0", relPath: "a.md" }],
      deps,
      pathOf: () => places[0],
      markPushed: (docId) => pushed.push(docId),
      ...quiet,
    });
    await run.run();
    expect([opened, read, pushed, run.failedDocs()]).toEqual([c.opened, c.opened.slice(-1), c.pushed, []]);
  });

  it("edits held while read-only and set aside are not sent when the note moves as they are set aside", async () => {
    const { deps } = doubles();
    const acquire = deps.acquire;
    // The note's file moves to b.md while its held edits are set aside; it still holds them there.
    let at = "a.md";
    const took: string[] = [];
    deps.acquire = async (docId, relPath) => {
      const bridge = await acquire(docId, relPath);
      bridge.doc.getText("content").insert(0, "the channel's text");
      return {
        ...bridge,
        ingestNow: async () => (took.push(`ingest ${relPath}`), true),
        seedFromFileIfEmpty: async () => (took.push(`seed ${relPath}`), true),
      };
    };
    const held = new Set(["d0"]);
    deps.heldEdits = {
      has: (id) => held.has(id),
      add: (id) => void held.add(id),
      delete: (id) => void held.delete(id),
    };
    deps.mayEdit = () => true;
    deps.setAsideHeld = async () => ((at = "b.md"), "copy");
    const setAside: string[] = [];
    const run = new UploadRun({
      vaultId: "v",
      notes: [{ docId: "d0", relPath: "a.md" }],
      deps,
      pathOf: () => at,
      ingestFromFile: true,
      onHeldSetAside: (_docId, relPath) => setAside.push(relPath),
      ...quiet,
    });
    expect(await run.run()).toMatchObject({ pushed: 1, failed: 0 });
    // Sent from where it went, as the channel's text: its file's text is not taken in.
    expect([setAside, took]).toEqual([["a.md"], []]);
  });

  it("ten server failures in a row abort the run; a success between resets the count", async () => {
    const failing = Object.fromEntries(notes(12).map((n) => [n.docId, { synced: false }]));
    const all = doubles(failing);
    const run = new UploadRun({ vaultId: "v", notes: notes(12), concurrency: 1, deps: all.deps, ...quiet });
    expect(await run.run()).toMatchObject({ failed: 10, aborted: true });
    expect(all.connected).toHaveLength(10);

    const between = doubles({ ...failing, d5: {} });
    const again = new UploadRun({ vaultId: "v", notes: notes(12), concurrency: 1, deps: between.deps, ...quiet });
    expect(await again.run()).toMatchObject({ failed: 11, pushed: 1, aborted: false });
    expect(run.failedDocs()[0]!.reason).toBe("server did not respond to the initial sync");
  });

  it.each([
    ["before its first sync", false],
    ["while its content was being sent", true],
  ])("a note the server refuses as too large %s fails for good", async (_name, synced) => {
    const { deps } = doubles();
    const connect = deps.connect;
    deps.connect = (args) => ({
      ...connect(args),
      isSynced: synced,
      status: "too-large",
      whenFlushed: async () => false,
    });
    const run = new UploadRun({ vaultId: "v", notes: notes(1), deps, ...quiet });
    await run.run();
    expect(run.failedDocs()).toEqual([
      {
        docId: "d0",
        relPath: "n0.md",
        reason: "note exceeds the maximum size",
        permanent: true,
      },
    ]);
  });

  it.each([
    ["a rate limit is waited out without telling of paused writes", { rateLimitedMs: 5_000, pausedMs: null }, 0],
    ["a pause of writes is told", { rateLimitedMs: null, pausedMs: 5_000 }, 1],
  ])("%s", async (_name, refusal, told) => {
    const { deps } = doubles();
    const connect = deps.connect;
    let first = true;
    deps.connect = (args) => {
      const session = connect(args);
      if (!first) return session;
      first = false;
      return { ...session, isSynced: false, ...refusal };
    };
    let t = 0;
    const paused: number[] = [];
    const run = new UploadRun({
      vaultId: "v",
      notes: notes(1),
      deps,
      now: () => t,
      sleep: async (ms) => void (t += ms),
      onPaused: (until) => paused.push(until),
      ...quiet,
    });
    expect(await run.run()).toMatchObject({ pushed: 1, failed: 0 });
    expect(paused).toHaveLength(told);
    expect(t).toBeGreaterThanOrEqual(5_000);
  });

  it("a note open in the editor counts ok and is not sent", async () => {
    const { deps, connected } = doubles({ d0: { open: new DocOpenInEditorError("d0") } });
    const sink = new ProgressSink({ throttleMs: 0 });
    const run = new UploadRun({ vaultId: "v", notes: notes(2), progress: sink, deps, ...quiet });
    expect(await run.run()).toMatchObject({ total: 2, pushed: 1, failed: 0 });
    expect(connected).toEqual(["d1"]);
    expect(sink.snapshot()).toEqual({ phase: "uploading", done: 2, total: 2, failed: 0 });
  });

  it.each([
    [false, "uploading"],
    [true, "idle"],
  ])("an empty queue (lazy %s) answers zeros with the phase %s", async (lazyPhase, phase) => {
    const sink = new ProgressSink({ throttleMs: 0 });
    const run = new UploadRun({
      vaultId: "v",
      notes: notes(2),
      isPushed: () => true,
      lazyPhase,
      progress: sink,
      deps: doubles().deps,
    });
    expect(await run.run()).toEqual({ total: 0, pushed: 0, failed: 0, aborted: false, cancelled: false });
    expect(sink.snapshot().phase).toBe(phase);
  });
});

describe("progress sink", () => {
  it("called 50 times within 100 ms emits at most twice", () => {
    const clock = new ManualClock();
    let emitted = 0;
    const sink = new ProgressSink({ onProgress: () => (emitted += 1), ...clock });
    for (let i = 0; i < 50; i += 1) {
      sink.item("ok");
      clock.advance(1);
    }
    clock.advance(100);
    expect(emitted).toBeLessThanOrEqual(2);
    expect(sink.snapshot().done).toBe(50);
    sink.dispose();
    sink.item("ok");
    clock.advance(200);
    expect(emitted).toBeLessThanOrEqual(3);
  });
});

describe("retry and pool", () => {
  it("retries with growing sleeps, stops at a terminal failure, and counts no attempt when stopped", async () => {
    const slept: number[] = [];
    const sleep = async (ms: number) => void slept.push(ms);
    let calls = 0;
    const answer = await withRetry(
      async () => {
        calls += 1;
        throw new Error(`try ${calls}`);
      },
      { sleep, random: () => 1 },
    );
    expect(answer).toMatchObject({ ok: false, attempts: 3, terminal: true });
    expect(slept).toEqual([400, 800]);
    const terminal = await withRetry(async () => Promise.reject(new Error("403")), { isTerminal: () => true, sleep });
    expect(terminal).toMatchObject({ attempts: 1 });
    const none = await withRetry(async () => 1, { shouldStop: () => true });
    expect(none).toMatchObject({ ok: false, attempts: 0 });
    expect(String((none as { error: Error }).error.message)).toBe("no attempt ran");
  });

  it("runs at most `concurrency` workers in order and swallows a worker's failure", async () => {
    let inFlight = 0;
    let most = 0;
    const seen: number[] = [];
    await runPool(
      [0, 1, 2, 3, 4],
      async (item) => {
        inFlight += 1;
        most = Math.max(most, inFlight);
        seen.push(item);
        await new Promise((r) => setTimeout(r, 1));
        inFlight -= 1;
        if (item === 1) throw new Error("boom");
      },
      { concurrency: 2 },
    );
    expect(most).toBe(2);
    expect(seen).toEqual([0, 1, 2, 3, 4]);
  });
});

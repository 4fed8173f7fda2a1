// @vitest-environment node
// The worker's silence: a busy worker that keeps answering is kept, a stuck one is given up soon
// enough for a save at quit, and its jobs are then done on the page's thread.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sha256Hex } from "./sha256Hex";
import type { OffThreadJob } from "./offThread";

/** A worker that answers only when the test says so. */
class FakeWorker {
  static last: FakeWorker | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { message?: string }) => void) | null = null;
  posted: OffThreadJob[] = [];
  terminated = false;
  constructor() {
    FakeWorker.last = this;
  }
  postMessage(job: OffThreadJob) {
    this.posted.push(job);
  }
  terminate() {
    this.terminated = true;
  }
  answer(id: number, result: string) {
    this.onmessage?.({ data: { id, result } });
  }
}

const long = (c: string) => c.repeat(70_000);

async function fresh() {
  vi.resetModules();
  const offThread = await import("./offThread");
  return { sha256Text: offThread.sha256Text, worker: () => FakeWorker.last! };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("Worker", FakeWorker);
  FakeWorker.last = null;
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("the worker's silence", () => {
  it("keeps a busy worker that answers a job every 2.5 s for 12.5 s, and times an idle one from the posting", async () => {
    const { sha256Text, worker } = await fresh();
    const answers = ["a", "b", "c", "d", "e"].map((c) => sha256Text(long(c)));
    const w = worker();
    expect(w.posted).toHaveLength(5);
    for (const [i, job] of w.posted.entries()) {
      await vi.advanceTimersByTimeAsync(2_500);
      w.answer(job.id, `worker ${i}`);
    }
    expect(await Promise.all(answers)).toEqual(["worker 0", "worker 1", "worker 2", "worker 3", "worker 4"]);
    expect(w.terminated).toBe(false);

    // Idle for a while, then asked again: still the worker's work.
    await vi.advanceTimersByTimeAsync(20_000);
    const later = sha256Text(long("f"));
    await vi.advanceTimersByTimeAsync(2_500);
    w.answer(w.posted[5]!.id, "worker 5");
    expect(await later).toBe("worker 5");
    expect(w.terminated).toBe(false);
  });

  it("gives up a stuck worker well before the host's quit watchdog, and does its jobs here from then on", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { sha256Text, worker } = await fresh();
    let settled = false;
    const answer = sha256Text(long("a")).finally(() => (settled = true));
    const w = worker();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(w.terminated).toBe(true);
    vi.useRealTimers();
    expect(await answer).toBe(await sha256Hex(long("a")));
    expect(await sha256Text(long("b"))).toBe(await sha256Hex(long("b")));
    expect(w.posted).toHaveLength(1);
    expect(warn.mock.calls).toEqual([
      ["[worker] the page's worker is not used: it stayed silent for 3 s; long texts are worked on the page's thread"],
    ]);
  });
});

describe("a worker that does not start or fails", () => {
  class Throwing {
    constructor() {
      throw new Error("blocked by the page's policy");
    }
  }
  const failedToLoad = (w: FakeWorker) => w.onerror?.({});
  const failedAfterAnswering = (w: FakeWorker) => {
    w.answer(w.posted[0]!.id, "worker's");
    w.onerror?.({ message: "boom" });
  };
  it.each([
    ["whose constructor throws", Throwing, null, "it could not start (Error: blocked by the page's policy)"],
    ["on a page without workers", undefined, null, "this page has no workers"],
    ["whose script fails to load", FakeWorker, failedToLoad, "it could not start"],
    ["that fails after answering", FakeWorker, failedAfterAnswering, "it failed (boom)"],
  ])("says so once in the log, %s, and its work is done here", async (_, kind, fault, why) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.stubGlobal("Worker", kind);
    const { sha256Text } = await fresh();
    vi.useRealTimers();
    const first = sha256Text(long("a"));
    const w = FakeWorker.last;
    if (w && fault) fault(w);
    const expected = fault === failedAfterAnswering ? "worker's" : await sha256Hex(long("a"));
    expect(await first).toBe(expected);
    expect(await sha256Text(long("b"))).toBe(await sha256Hex(long("b")));
    expect(w?.posted.length ?? 1).toBe(1);
    expect(warn.mock.calls).toEqual([
      [`[worker] the page's worker is not used: ${why}; long texts are worked on the page's thread`],
    ]);
  });
});

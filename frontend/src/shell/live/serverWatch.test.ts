// The page's watches over the server on Vitest's clock: the online watch's growing waits, the
// focus ticker's gap, and the wake's order and stagger of background channels.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { AuthStatus } from "../../store/appStateTypes";
import { FocusTicker } from "./focusTicker";
import { OnlineWatch } from "./onlineWatch";
import { wakeHandler, wakeOrder } from "./wake";

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

/** A watch over a sign-in state the test sets; each probe answers `answer` after `ms`. */
function watch(answer: () => AuthStatus, ms = 0) {
  let status: AuthStatus = "offline";
  const probes: number[] = [];
  const start = Date.now();
  const w = new OnlineWatch({
    status: () => status,
    check: () => {
      probes.push(Date.now() - start);
      return ms === 0 ? Promise.resolve(answer()) : new Promise((done) => setTimeout(() => done(answer()), ms));
    },
  });
  return { w, probes, set: (s: AuthStatus) => void (status = s) };
}

describe("online watch", () => {
  test("probes 5 s after going offline, then doubles each wait up to 60 s; a probe now starts again from 2.5 s", async () => {
    const { w, probes } = watch(() => "offline");
    w.follow();
    await vi.advanceTimersByTimeAsync(5000 + 10_000 + 20_000 + 40_000 + 60_000 + 60_000);
    expect(probes).toEqual([5000, 15_000, 35_000, 75_000, 135_000, 195_000]);
    probes.length = 0;
    await w.now();
    await vi.advanceTimersByTimeAsync(5000 + 10_000);
    expect(probes.map((t) => t - 195_000)).toEqual([0, 5000, 15_000]);
    w.stop();
  });

  test("a probe asked during one joins it; a new state stops the watch; not offline answers at once", async () => {
    let answer: AuthStatus = "offline";
    const { w, probes, set } = watch(() => answer, 1000);
    w.follow();
    const first = w.now();
    const second = w.now();
    answer = "signed-in";
    await vi.advanceTimersByTimeAsync(1000);
    expect(await Promise.all([first, second])).toEqual(["signed-in", "signed-in"]);
    set("signed-in");
    w.follow();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(probes).toEqual([0]);
    expect(await w.now()).toBe("signed-in");
  });

  test("a failing probe counts as offline and the watch goes on", async () => {
    let calls = 0;
    const w = new OnlineWatch({
      status: () => "offline",
      check: () => (++calls === 1 ? Promise.reject(new Error("down")) : Promise.resolve("offline")),
    });
    expect(await w.now()).toBe("offline");
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls).toBe(2);
    w.stop();
  });
});

test("focus ticker: two focus events 5 s apart run one check; the timer asks its wait anew each time", async () => {
  let runs = 0;
  const waits = [60_000, 600_000];
  const stop = FocusTicker(
    () => void (runs += 1),
    () => waits.shift() ?? 1_000_000,
  );
  window.dispatchEvent(new Event("focus"));
  await vi.advanceTimersByTimeAsync(5000);
  window.dispatchEvent(new Event("focus"));
  expect(runs).toBe(1);
  await vi.advanceTimersByTimeAsync(55_000);
  expect(runs).toBe(2);
  await vi.advanceTimersByTimeAsync(599_999);
  expect(runs).toBe(2);
  await vi.advanceTimersByTimeAsync(1);
  expect(runs).toBe(3);
  stop();
  window.dispatchEvent(new Event("focus"));
  await vi.advanceTimersByTimeAsync(2_000_000);
  expect(runs).toBe(3);
});

describe("wake", () => {
  test("background channels reconnect newest opened first, each 250-499 ms after the one before", () => {
    const recent = [
      { path: "/c/ten", openedAt: Date.parse("2026-12-19T10:00:00Z") },
      { path: "/c/eleven", openedAt: Date.parse("2026-12-19T11:00:00Z") },
      { path: "/c/nine", openedAt: "2026-12-19T09:00:00Z" },
    ];
    expect(wakeOrder(["/c/nine", "/c/zz", "/c/ten", "/c/eleven", "/c/aa"], recent)).toEqual([
      "/c/eleven",
      "/c/ten",
      "/c/nine",
      "/c/aa",
      "/c/zz",
    ]);
  });

  test("the screen first, then the staggered channels; a second wake cancels what the first left waiting", async () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const done: [string, number][] = [];
    const start = Date.now();
    const randoms = [0, 0.999, 0.5, 0, 0, 0];
    let streams = 0;
    let probes = 0;
    const wake = wakeHandler({
      reconnectStreams: () => void (streams += 1),
      probe: async () => void (probes += 1),
      reconnectOnScreen: () => void done.push(["screen", Date.now() - start]),
      syncingPaths: () => ["/a", "/b", "/c"],
      reconnect: (path) => void done.push([path, Date.now() - start]),
      recent: async () => [
        { path: "/a", openedAt: 1 },
        { path: "/b", openedAt: 3 },
        { path: "/c", openedAt: 2 },
      ],
      random: () => randoms.shift() ?? 0,
    });
    await wake.woke();
    expect(info).toHaveBeenCalledWith("[wake] the computer woke; reconnecting every vault");
    await vi.advanceTimersByTimeAsync(800);
    expect(done).toEqual([
      ["screen", 0],
      ["/b", 250],
      ["/c", 749],
    ]);
    await wake.woke();
    await vi.advanceTimersByTimeAsync(2000);
    // The first wake's "/a" (due at 1124 ms) never ran; the second wake ran all three again.
    expect(done.slice(3).map(([p]) => p)).toEqual(["screen", "/b", "/c", "/a"]);
    expect([streams, probes]).toEqual([2, 2]);
    info.mockRestore();
  });
});

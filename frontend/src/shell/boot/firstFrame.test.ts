import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The module keeps page-wide state: each case takes a fresh copy of it.
const fresh = async () => {
  vi.resetModules();
  return import("./firstFrame");
};

describe("afterFirstFrame", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("runs the waiting work in order, only after the shell's first frame", async () => {
    const { afterFirstFrame, shellCommitted } = await fresh();
    const ran: string[] = [];
    afterFirstFrame(() => ran.push("a"));
    const cancel = afterFirstFrame(() => ran.push("cancelled"));
    afterFirstFrame(() => ran.push("b"));
    cancel();
    await vi.advanceTimersByTimeAsync(100);
    expect(ran).toEqual([]);
    shellCommitted();
    await vi.advanceTimersToNextFrame();
    // The frame's own callbacks run before its paint; the work waits for the tasks after it.
    expect(ran).toEqual([]);
    await vi.advanceTimersByTimeAsync(5);
    expect(ran).toEqual(["a", "b"]);
    // Later work runs in a task of its own at once.
    afterFirstFrame(() => ran.push("later"));
    expect(ran).toEqual(["a", "b"]);
    await vi.advanceTimersByTimeAsync(5);
    expect(ran).toEqual(["a", "b", "later"]);
  });

  it("runs the waiting work after a while where the shell never shows", async () => {
    const { afterFirstFrame, FIRST_FRAME_AT_MOST_MS } = await fresh();
    const run = vi.fn();
    afterFirstFrame(run);
    await vi.advanceTimersByTimeAsync(FIRST_FRAME_AT_MOST_MS - 1);
    expect(run).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(5);
    expect(run).toHaveBeenCalledOnce();
  });
});

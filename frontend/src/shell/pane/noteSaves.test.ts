// @vitest-environment node
// The quit's wait for keys still on their way: in a tab it ends once no key has come for the quiet
// time, and at its ceiling however many keys keep coming; in the window it ends on the window's
// mark behind those keys (also one that came just before), and at its ceiling without one.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { inputMarkSeen, inputQuiet, watchInputMark } from "./noteSaves";

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe("waiting for the keys on their way", () => {
  it("ends a quiet time after the last key, and at its ceiling when keys keep coming", async () => {
    const target = new EventTarget() as unknown as Document;
    let ended = false;
    void inputQuiet(target, 300, 1200).then(() => (ended = true));
    for (let i = 0; i < 5; i++) {
      await vi.advanceTimersByTimeAsync(100);
      target.dispatchEvent(new Event("keydown"));
    }
    await vi.advanceTimersByTimeAsync(299);
    expect(ended).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(ended).toBe(true);

    let capped = false;
    void inputQuiet(target, 300, 1200).then(() => (capped = true));
    for (let i = 0; i < 11; i++) {
      await vi.advanceTimersByTimeAsync(100);
      target.dispatchEvent(new Event("input"));
    }
    expect(capped).toBe(false);
    await vi.advanceTimersByTimeAsync(100);
    expect(capped).toBe(true);
  });
});

describe("waiting for the window's mark behind the keys", () => {
  it("ends on the mark, counts one seen just before, and ends at its ceiling without one", async () => {
    const target = new EventTarget() as unknown as Document;
    watchInputMark(target);
    const key = (keyCode: number, code: string) =>
      target.dispatchEvent(Object.assign(new Event("keydown"), { keyCode, code }));
    let seen = false;
    void inputMarkSeen(2500).then(() => (seen = true));
    key(65, "KeyA");
    await vi.advanceTimersByTimeAsync(400);
    expect(seen).toBe(false);
    key(135, "Unidentified");
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toBe(true);

    let again = false;
    void inputMarkSeen(2500).then(() => (again = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(again).toBe(true);

    await vi.advanceTimersByTimeAsync(1000);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let capped = false;
    void inputMarkSeen(2500).then(() => (capped = true));
    await vi.advanceTimersByTimeAsync(2499);
    expect(capped).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(capped).toBe(true);
    expect(warn).toHaveBeenCalledWith("[lifecycle] the keys on their way did not all reach the note within 2500 ms");
    warn.mockRestore();
  });

  it("waits on while keys still come, until a second without one, by its cap at most", async () => {
    const target = new EventTarget() as unknown as Document;
    watchInputMark(target);
    const key = () => target.dispatchEvent(Object.assign(new Event("keydown"), { keyCode: 65, code: "KeyA" }));
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await vi.advanceTimersByTimeAsync(5000);
    const ended = (waitMs: number, maxMs: number, keysAt: number[]) => {
      let at = -1;
      const start = Date.now();
      void inputMarkSeen(waitMs, maxMs).then(() => (at = Date.now() - start));
      return { keys: keysAt, at: () => at };
    };
    for (const [keysAt, endsAt] of [
      [[2000], 3000],
      [[2400, 2900, 3300], 4000],
      [[1000], 2500],
    ] as const) {
      const wait = ended(2500, 4000, [...keysAt]);
      let now = 0;
      for (const at of keysAt) {
        await vi.advanceTimersByTimeAsync(at - now);
        now = at;
        key();
      }
      await vi.advanceTimersByTimeAsync(endsAt - now - 1);
      expect(wait.at()).toBe(-1);
      await vi.advanceTimersByTimeAsync(1);
      expect(wait.at()).toBe(endsAt);
      await vi.advanceTimersByTimeAsync(5000);
    }
    vi.mocked(console.warn).mockRestore();
  });
});

// @vitest-environment node
// The quit's wait for keys still on their way: it ends once no key has come for the quiet time,
// and at its ceiling however many keys keep coming.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { inputQuiet } from "./noteSaves";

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

// A write of the sync record that fails: cut off as the page goes away (the browser fails the
// page's requests a moment before `pagehide`) it is no warning; a failed fetch while the page
// stays, or any other failure, is one. Either way the batch stays dirty for the next write.
import { afterEach, describe, expect, it, vi } from "vitest";
import { CUT_OFF_GRACE_MS } from "../native/pageLeaving";
import { CheckpointBatcher } from "./checkpointBatcher";

afterEach(() => {
  window.dispatchEvent(new Event("pageshow"));
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a failed write of the sync record", () => {
  it.each([
    {
      what: "a fetch cut off, the page going away a moment later",
      error: new TypeError("Failed to fetch"),
      goes: true,
      warned: 0,
    },
    { what: "a fetch failed while the page stays", error: new TypeError("Failed to fetch"), goes: false, warned: 1 },
    { what: "the host's refusal", error: "the channel folder is not there", goes: false, warned: 1 },
  ])("warns as a fault only when it is one: $what", async ({ error, goes, warned }) => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "info").mockImplementation(() => {});
    let fail = true;
    let written = 0;
    const batcher = new CheckpointBatcher({
      write: async () => {
        if (fail) throw error;
        written += 1;
      },
    });
    batcher.touch();
    await batcher.flush();
    if (goes) window.dispatchEvent(new Event("pagehide"));
    await vi.advanceTimersByTimeAsync(CUT_OFF_GRACE_MS);
    expect(warn.mock.calls.filter(([line]) => line === "[checkpoint] flush failed")).toHaveLength(warned);
    // The batch the failure left is written by the next flush.
    fail = false;
    await batcher.flush();
    expect([written, batcher.writes]).toEqual([1, 1]);
  });
});

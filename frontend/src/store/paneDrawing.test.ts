// @vitest-environment node
// What waits for the pane's opening of a note: it resolves after that opening draws, begun before
// the wait or after it, and at its bound when no such opening draws.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { afterPaneDraws, paneOpening } from "./paneDrawing";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** Whether `promise` has resolved once the microtasks queued so far have run. */
async function settled(promise: Promise<void>): Promise<boolean> {
  let done = false;
  void promise.then(() => (done = true));
  await vi.advanceTimersByTimeAsync(0);
  return done;
}

describe("afterPaneDraws", () => {
  it.each([
    ["begun before the wait", true],
    ["begun after the wait", false],
  ])("waits for the drawing of an opening %s, then for the next frame", async (_name, before) => {
    const early = before ? paneOpening("a.md") : null;
    const waited = afterPaneDraws("a.md", 1_000);
    const opening = early ?? paneOpening("a.md");
    // Another note's opening drawing is not this one.
    paneOpening("b.md").drawn();
    await vi.advanceTimersByTimeAsync(300);
    expect(await settled(waited)).toBe(false);
    opening.drawn();
    expect(await settled(waited)).toBe(false);
    // Without frames (a hidden page), the frame's wait ends at 100 ms.
    await vi.advanceTimersByTimeAsync(100);
    expect(await settled(waited)).toBe(true);
  });

  it("ends at its bound when no opening of the note draws", async () => {
    const waited = afterPaneDraws("c.md", 1_000);
    await vi.advanceTimersByTimeAsync(999);
    expect(await settled(waited)).toBe(false);
    await vi.advanceTimersByTimeAsync(101);
    expect(await settled(waited)).toBe(true);
  });
});

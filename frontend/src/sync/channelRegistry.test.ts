import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../server/serverClient";
import { CheckpointBatcher, touchesPerWrite } from "./checkpointBatcher";
import { refusalWords, refusedMovesNotice } from "./channelRegistry";
import { readSyncRecord, syncRecordText } from "./syncRecord";

describe("the sync record", () => {
  it("reads what it can and writes its keys in order, optional ones only when set", () => {
    const read = readSyncRecord(
      JSON.stringify({
        pushed: ["d1", 3, ""],
        docs: { "a.md": "d1", "b.md": 7 },
        serverVaultId: "v1",
        organizationId: "",
        lastLive: "yesterday",
        movesToSend: [{ from: "a.md", to: "b.md", attempts: 2, nextAt: 5, stuck: false }, { from: "x" }],
        keptOnThisComputer: true,
      }),
    );
    expect(read).toEqual({
      docs: { "a.md": "d1" },
      folders: {},
      pushed: ["d1"],
      baseline: {},
      serverVaultId: "v1",
      movesToSend: [{ from: "a.md", to: "b.md", attempts: 2, nextAt: 5, stuck: false }],
    });
    const text = syncRecordText({
      ...read,
      organizationId: "o1",
      serverVaultId: "v1",
      heldViewOnly: [],
      gitHead: "abc",
    });
    expect(Object.keys(JSON.parse(text))).toEqual([
      "organizationId",
      "serverVaultId",
      "docs",
      "folders",
      "pushed",
      "baseline",
      "gitHead",
      "movesToSend",
    ]);
    expect(readSyncRecord(null)).toEqual({ docs: {}, folders: {}, pushed: [], baseline: {} });
    expect(() => readSyncRecord("{nope")).toThrow();
  });
});

describe("the checkpoint batcher", () => {
  it.each([
    [0, 25],
    [1_000, 25],
    [5_000, 100],
  ])("with %i mapped notes writes after every %i touches", (mapped, every) => {
    expect(touchesPerWrite(mapped)).toBe(every);
  });

  it("writes 750 ms after the first touch, at once on reaching N, and keeps a failed batch dirty", async () => {
    vi.useFakeTimers();
    try {
      const write = vi.fn().mockRejectedValueOnce(new Error("disk full")).mockResolvedValue(undefined);
      vi.spyOn(console, "warn").mockImplementation(() => {});
      const batcher = new CheckpointBatcher({ write });
      batcher.touch();
      await vi.advanceTimersByTimeAsync(749);
      expect(write).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(write).toHaveBeenCalledTimes(1);
      expect(batcher.writes).toBe(0);
      batcher.touch();
      await batcher.flush();
      expect(batcher.writes).toBe(1);
      for (let i = 0; i < 24; i += 1) batcher.touch();
      batcher.tune(0);
      expect(write).toHaveBeenCalledTimes(2);
      batcher.touch();
      await batcher.settled();
      expect(write).toHaveBeenCalledTimes(3);
    } finally {
      vi.useRealTimers();
      vi.restoreAllMocks();
    }
  });
});

describe("refused moves", () => {
  const refusal = (body: unknown) => new ApiError(403, "Moves are paused.", body);
  it.each([
    [{ code: "root_frozen" }, "this channel's top level is locked, so it has to go inside a folder"],
    [{ code: "move_lifts_block" }, "it is under a block or lock you cannot lift"],
    [{ error: "Not While Frozen. " }, "not While Frozen"],
    [{}, "moves are paused"],
  ])("a refusal with %o reads %j", (body, words) => {
    expect(refusalWords(refusal(body))).toBe(words);
  });

  it("tells one item, several with the same words, and several with different words", () => {
    const taken = "something with that name is already there";
    expect(refusedMovesNotice([{ from: "A/x.md", to: "A/y.md", words: taken, back: true }])).toBe(
      `"x.md" was not renamed: ${taken}.`,
    );
    expect(
      refusedMovesNotice([
        { from: "A/x.md", to: "B/x.md", words: taken, back: true },
        { from: "A/y.md", to: "B/y.md", words: taken, back: false },
      ]),
    ).toBe(
      `2 items were not moved: ${taken}. It could not be put back where it was, so it is not synced; move it back to sync it.`,
    );
    expect(
      refusedMovesNotice([
        { from: "x.md", to: "y.md", words: taken, back: true },
        { from: "z.md", to: "w.md", words: "nope", back: true },
      ]),
    ).toBe(`2 items were not renamed. "x.md": ${taken}; the others for other reasons.`);
  });
});

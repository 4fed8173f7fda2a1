// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../server/serverClient";
import { CheckpointBatcher, touchesPerWrite } from "./checkpointBatcher";
import { ChannelRegistry, refusalWords, refusedMovesNotice } from "./channelRegistry";
import { ServerClient } from "../server/serverClient";
import { readSyncRecord, RecordPart, syncRecordText } from "./syncRecord";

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

  it.each([
    [{ deletes: "unless-changed" }, { deletes: "unless-changed" }],
    [{ deletes: ["a.md", 4, ""] }, { deletes: ["a.md"] }],
    [{ deletes: "all" }, { deletes: [] }],
    [true, { deletes: [] }],
    [null, undefined],
  ])("reads the rejoin record %j as %j", (rejoin, read) => {
    expect(readSyncRecord(JSON.stringify({ rejoin })).rejoin).toEqual(read);
  });
});

describe("the record's large parts", () => {
  it("are written as they were made, and made again whenever an entry changed, in place or not", () => {
    const docs = new Map([
      ["a.md", "d1"],
      ["b.md", "d2"],
    ]);
    const pushed = new Set(["d1"]);
    const parts = { docs: new RecordPart(), pushed: new RecordPart() };
    const record = {
      organizationId: "o1",
      serverVaultId: "v1",
      docs: {},
      folders: {},
      pushed: [],
      baseline: {},
      gitHead: "abc",
    };
    const text = () =>
      syncRecordText(record, { docs: parts.docs.ofMap(docs, (id) => id), pushed: parts.pushed.ofSet(pushed) });
    const whole = () =>
      syncRecordText({ ...record, docs: Object.fromEntries(docs), pushed: [...pushed], gitHead: "abc" });
    expect(text()).toBe(whole());
    expect(readSyncRecord(text()).docs).toEqual({ "a.md": "d1", "b.md": "d2" });
    // Changes that keep the sizes: a note's id, a path swapped for another, a member for another.
    docs.set("b.md", "d3");
    expect(text()).toBe(whole());
    docs.delete("a.md");
    docs.set("c.md", "d1");
    pushed.delete("d1");
    pushed.add("d2");
    expect(text()).toBe(whole());
    expect(readSyncRecord(text())).toMatchObject({ docs: { "b.md": "d3", "c.md": "d1" }, pushed: ["d2"] });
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

describe("the registry's own bookkeeping", () => {
  const make = () => {
    const written: string[] = [];
    const registry = new ChannelRegistry(
      {
        readConfig: async () => written.at(-1) ?? null,
        writeConfig: async (text) => void written.push(text),
        movePath: async () => {},
        current: () => true,
      },
      new ServerClient({ baseUrl: "http://127.0.0.1:9" }),
    );
    registry.adoptChannel("o1", "v1");
    return { registry, written, last: () => JSON.parse(written.at(-1)!) };
  };

  it("a start's pass takes the record the registry was primed from, once, and reads it anew after", async () => {
    const record = JSON.stringify({ organizationId: "o1", serverVaultId: "v1", docs: { "a.md": "d1" } });
    let reads = 0;
    const registry = new ChannelRegistry(
      {
        readConfig: async () => ((reads += 1), record),
        writeConfig: async () => {},
        movePath: async () => {},
        current: () => true,
      },
      new ServerClient({ baseUrl: "http://127.0.0.1:9" }),
    );
    expect(await registry.primeLocal("o1", "v1")).toBe(true);
    const first = await registry.startRecord();
    expect("record" in first && first.record.docs).toEqual({ "a.md": "d1" });
    expect(reads).toBe(1);
    await registry.startRecord();
    expect(reads).toBe(2);
    await registry.primeLocal("o1", "v1");
    registry.reset();
    await registry.startRecord();
    expect(reads).toBe(4);
  });

  it("keeps mappings one-to-one and finds a note by path key", () => {
    const { registry } = make();
    registry.setMapping("A.md", { vaultId: "v1", docId: "d1" });
    registry.setMapping("B.md", { vaultId: "v1", docId: "d1" });
    expect(registry.mappedNotes()).toEqual([{ docId: "d1", relPath: "B.md" }]);
    expect(registry.canonicalNotePath("b.md")).toBe("B.md");
    // The path key index follows the changes made after it was built: a twin in case, a move.
    registry.setMapping("b.md", { vaultId: "v1", docId: "d2" });
    expect(registry.canonicalNotePath("B.MD")).toBe("B.md");
    registry.forgetNote("d1");
    expect(registry.canonicalNotePath("B.MD")).toBe("b.md");
    registry.movePathOf("d2", "b.md", "Folder/C.md", "v1");
    expect(registry.canonicalNotePath("b.md")).toBeUndefined();
    expect(registry.getMappingCi("folder/c.MD")?.docId).toBe("d2");
  });

  it("tells the paths whose mapping changed since last asked, and all of them past a thousand", () => {
    const { registry } = make();
    registry.setMapping("A.md", { vaultId: "v1", docId: "d1" });
    registry.setMapping("B.md", { vaultId: "v1", docId: "d2" });
    expect(registry.takeMapChanges()).toEqual(["A.md", "B.md"]);
    expect(registry.takeMapChanges()).toEqual([]);
    // A move, a note's path taken by another, one let go; the same mapping again is no change.
    registry.movePathOf("d1", "A.md", "C.md", "v1");
    registry.setMapping("B.md", { vaultId: "v1", docId: "d3" });
    registry.setMapping("B.md", { vaultId: "v1", docId: "d3" });
    registry.forgetNote("d3");
    expect(new Set(registry.takeMapChanges())).toEqual(new Set(["A.md", "C.md", "B.md"]));
    for (let i = 0; i <= 1_000; i++) registry.setMapping(`n${i}.md`, { vaultId: "v1", docId: `x${i}` });
    expect(registry.takeMapChanges()).toBe("all");
    expect(registry.takeMapChanges()).toEqual([]);
    registry.reset();
    expect(registry.takeMapChanges()).toBe("all");
  });

  it("asks for a pass when a move held for a passing failure is due, and again from a pass before then", async () => {
    const { registry } = make();
    registry.setMapping("Plan.md", { vaultId: "v1", docId: "d1" });
    const asked: number[] = [];
    registry.onMoveHeld = (ms) => asked.push(ms);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    // The server is out of reach: the move is held, and a pass asked for in 10 s.
    expect(await registry.moveInApp("Plan.md", "Plan2.md", async () => {})).toEqual({ kind: "pending" });
    expect(asked).toEqual([10_000]);
    const listings = { notes: [{ docId: "d1", relPath: "Plan.md" }], folders: [], tombstones: [] };
    await registry.sendHeldMoves(
      listings,
      async () => true,
      async () => {},
    );
    expect(asked.length).toBe(2);
    expect(asked[1]).toBeGreaterThan(9_000);
    expect(asked[1]).toBeLessThanOrEqual(10_000);
    vi.restoreAllMocks();
  });

  it("keeps typed ranges until the server acknowledges them, in the record", async () => {
    const { registry, last } = make();
    registry.recordTypedRange("d1", 7, 0, 5);
    await registry.flushCheckpoint();
    expect(last().unsent).toEqual({ d1: { typed: { 7: [0, 5] } } });
    registry.recordAck("d1", new Map([[7, 5]]));
    await registry.flushCheckpoint();
    expect(last().unsent).toBeUndefined();
  });

  it.each([
    { path: "Old/n.md", moved: false, found: "d1" },
    { path: "New/n.md", moved: false, found: undefined },
    { path: "New/n.md", moved: true, found: "d1" },
    { path: "Old/n.md", moved: true, found: undefined },
  ])("finds the note at $path through a move not yet taken (held: $moved): $found", ({ path, moved, found }) => {
    const { registry } = make();
    registry.setMapping("Old/n.md", { vaultId: "v1", docId: "d1" });
    if (moved) registry.movesToSend.set("old", { from: "Old", to: "New", attempts: 1, nextAt: 0, stuck: false });
    expect(registry.noteAt(path)?.docId).toBe(found);
  });

  it("writes a held move's note at its target, and tells a full workspace and a locked top level once", () => {
    const { registry } = make();
    registry.setMapping("Old/n.md", { vaultId: "v1", docId: "d1" });
    registry.movesToSend.set("old", { from: "Old", to: "New", attempts: 1, nextAt: 0, stuck: false });
    expect(registry.pathForDocWrite("d1")).toBe("New/n.md");
    const told: string[] = [];
    registry.onNotice = (text) => told.push(text);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    for (let i = 0; i < 2; i += 1) {
      registry.recordFailure({
        kind: "note",
        path: "a.md",
        reason: "409: The plan is full",
        code: "plan_storage_limit",
      });
      registry.recordFailure({ kind: "note", path: "top.md", reason: "403: frozen", code: "root_frozen" });
    }
    expect(told).toEqual([
      "New notes on this computer are not synced. The plan is full",
      "\"top.md\" can't sync: this channel's top level is locked. Move it into a folder to sync it.",
    ]);
    expect(registry.storageFull).toBe(true);
    vi.restoreAllMocks();
  });
});

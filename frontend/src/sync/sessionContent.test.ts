// @vitest-environment node
// How a channel session moves content: local-change pushes, Sync now, the server's requests for
// content, retries given up, resetting a note's history and pauses, over in-memory parts.
import { describe, expect, it } from "vitest";
import { liveWorld, type World } from "./testing/sessionDoubles";

const changed = (path: string) => ({ path, kind: "modified" });

describe("local-change pushes", () => {
  it("a note saved twice within 500 ms is pushed once, 800 ms after the second save", async () => {
    const w = await liveWorld({ "a.md": "one" });
    w.files.set("a.md", "two");
    w.session.handleLocalFilesChanged([changed("a.md")]);
    await w.advance(400);
    w.files.set("a.md", "three");
    w.session.handleLocalFilesChanged([changed("a.md")]);
    await w.advance(799);
    expect(w.drains).toEqual([]);
    await w.advance(1);
    expect(w.drains).toEqual([["d1"]]);
    expect(w.server.get("d1")).toBe("three");
    expect(w.session.hasUnsentWork()).toBe(false);
  });

  it("changes reported while the start reconciles are pushed once sync is enabled", async () => {
    // a.md is written by the sync itself, its change reported at once; b.md is a person's edit.
    const w = await liveWorld(
      { "a.md": "alpha", "b.md": "bee" },
      {
        duringReconcile: (w) => {
          w.materialized.set("a.md", ["alpha"]);
          w.files.set("b.md", "bee 2");
          w.session.handleLocalFilesChanged([changed("a.md"), changed("b.md")]);
        },
      },
    );
    expect(w.materialized.size).toBe(0);
    w.files.set("a.md", "alpha 2");
    w.session.handleLocalFilesChanged([changed("a.md")]);
    await w.advance(800);
    expect([w.server.get("d1"), w.server.get("d2")]).toEqual(["alpha 2", "bee 2"]);
    expect(w.session.hasUnsentWork()).toBe(false);
  });

  // The host reports the sync's own write and a write right after it (within its batching) as one
  // change. b.md, written by the sync alone, rides along in the same report.
  it.each([
    { case: "someone's edit after the sync's write is pushed", wrote: ["alpha"], disk: "alpha 2", drained: ["d1"] },
    { case: "the sync's write alone queues nothing", wrote: ["alpha"], disk: "alpha", drained: [] },
    {
      case: "the sync's two writes (empty, then filled) queue nothing",
      wrote: ["", "alpha"],
      disk: "alpha",
      drained: [],
    },
    { case: "a file that can no longer be read is left to its removal", wrote: ["alpha"], disk: null, drained: [] },
    { case: "a failed read counts as edits", wrote: ["alpha"], disk: "alpha", fails: true, drained: ["d1", "d2"] },
  ])("$case", async ({ wrote, disk, fails, drained }) => {
    const w = await liveWorld({ "a.md": "alpha", "b.md": "bee" });
    w.materialized.set("a.md", wrote);
    w.materialized.set("b.md", ["bee"]);
    if (disk === null) w.files.delete("a.md");
    else w.files.set("a.md", disk);
    if (fails) w.hashReadError = new Error("host busy");
    w.session.handleLocalFilesChanged([changed("a.md"), changed("b.md")]);
    await w.advance(800);
    // One read answers for every change of the report.
    expect(w.hashReads).toEqual([["a.md", "b.md"]]);
    expect(w.drains).toEqual(drained.length > 0 ? [drained] : []);
    expect(w.server.get("d1")).toBe(disk ?? "alpha");
    expect(w.materialized.size).toBe(0);
    expect(w.session.hasUnsentWork()).toBe(false);
  });

  // Typed in an editor that held the note apart from the sync as it started: the start's read of
  // the folder came first, and no change of the note was taken while the editor had it.
  it.each([
    { when: "while the channel is live", during: false },
    { when: "while the start reconciles, once sync is enabled", during: true },
  ])("a note the editor held apart is sent connected, once, when handed back $when", async ({ during }) => {
    const handBack = (w: Awaited<ReturnType<typeof liveWorld>>) => {
      w.files.set("a.md", "alpha typed");
      w.session.rejoinDoc("d1");
    };
    const w = await liveWorld({ "a.md": "alpha" }, during ? { duringReconcile: handBack } : {});
    if (!during) handBack(w);
    // Connected: the server's state of the note is taken in even when the file adds nothing to it.
    expect(w.session.describeDoc("d1").diverged).toBe(true);
    await w.advance(800);
    expect(w.drains).toEqual([["d1"]]);
    expect(w.server.get("d1")).toBe("alpha typed");
    expect(w.session.hasUnsentWork()).toBe(false);
  });

  it.each([
    ["is sent when another note is opened instead", ["d2"], [["d1"]]],
    ["is sent when the opening is closed", [null], [["d1"]]],
    // The opening ends its preparation and opens the note at once, its session over the file read.
    ["is left to the opening that takes the file", [null, "d1", "opened", null], []],
  ] as const)("a change of a note's file while the note opens %s", async (_, then, drains) => {
    const w = await liveWorld({ "a.md": "alpha", "b.md": "beta" });
    w.session.setSuppressedDoc("d1");
    w.files.set("a.md", "alpha written");
    w.session.handleLocalFilesChanged([changed("a.md")]);
    for (const step of then)
      if (step === "opened") w.session.reportOpenDocState("d1", "syncing");
      else w.session.setSuppressedDoc(step);
    await w.advance(800);
    expect(w.drains).toEqual(drains);
    if (drains.length > 0) expect(w.server.get("d1")).toBe("alpha written");
  });

  it("a note the editor held apart as sync started is unsent until its live session confirms it, the last-live mark waiting", async () => {
    const w = await liveWorld(
      { "a.md": "alpha" },
      {
        duringReconcile: (w) => {
          w.session.setSuppressedDoc("d1");
          w.session.holdApartForEditor("d1");
        },
      },
    );
    // Not pushed in the record either: a start after a stop sends it.
    expect([w.session.hasUnsentWork(), w.pushed.has("d1"), w.liveStamps]).toEqual([true, false, 0]);
    w.session.rejoinDoc("d1");
    await w.advance(800);
    expect(w.drains).toEqual([[]]);
    w.session.confirmOpenDocPushed("d1");
    expect([w.session.hasUnsentWork(), w.pushed.has("d1"), w.liveStamps]).toEqual([false, true, 1]);
  });

  it("a removal reported while the sync's write is compared is not undone by the comparison", async () => {
    const w = await liveWorld({ "a.md": "alpha" });
    let answer!: () => void;
    w.hashReadGate = new Promise((resolve) => (answer = resolve));
    w.materialized.set("a.md", ["alpha"]);
    w.files.set("a.md", "alpha 2");
    w.session.handleLocalFilesChanged([changed("a.md")]);
    await w.settle();
    w.files.delete("a.md");
    w.session.handleLocalFilesChanged([{ path: "a.md", kind: "removed" }]);
    answer();
    await w.advance(5_000);
    expect(w.serverDeleted).toEqual(["a.md"]);
    expect(w.drains).toEqual([]);
  });

  it("a failed push is kept as a local failure and Sync now sends it again", async () => {
    const w = await liveWorld({ "a.md": "one" });
    w.pushFails.set("d1", { reason: "503: busy" });
    w.files.set("a.md", "two");
    w.session.handleLocalFilesChanged([changed("a.md")]);
    await w.advance(800);
    expect(w.session.currentReport().attention).toEqual({ notes: 1 });
    expect(w.session.unsentLocalChanges()).toEqual([{ docId: "d1", relPath: "a.md" }]);
    expect(w.session.describeDoc("d1")).toMatchObject({ diverged: true, permanentFailure: null });
    w.pushFails.clear();
    w.session.retrySync();
    await w.advance(2_500);
    expect(w.server.get("d1")).toBe("two");
    expect(w.session.hasUnsentWork()).toBe(false);
    expect(w.session.currentReport().attention).toBeNull();
  });

  // The page re-reads the failure lists when told; a retried note's row must go once it is sent,
  // also when the run its push asked for does not start at once.
  it.each([
    { case: "another note waits on its back-off", waiting: true, settled: true },
    { case: "the download has not settled", waiting: false, settled: false },
  ])("a retried note sent while a content run is asked for is told gone: $case", async ({ waiting, settled }) => {
    let w: World | null = null;
    let told: string[] = [];
    let phase: string | null = null;
    const host = {
      onFailuresChanged: () => void (told = w?.session.syncFailures().content.map((f) => f.relPath) ?? []),
      onSyncProgress: (p: { phase: string } | null) => void (phase = p?.phase ?? null),
    };
    w = await liveWorld({ "a.md": "alpha", "b.md": "bee" }, { host });
    if (waiting) {
      w.pushFails.set("d2", { reason: "server did not acknowledge the content" });
      w.pushed.delete("d2");
      w.session.startContentRunIfNeeded();
      await w.advance(10);
    }
    w.pushFails.set("d1", { reason: "503: busy" });
    w.files.set("a.md", "alpha 2");
    w.session.handleLocalFilesChanged([changed("a.md")]);
    await w.advance(800);
    expect(told).toEqual(waiting ? ["b.md", "a.md"] : ["a.md"]);

    w.pushFails.delete("d1");
    const release = w.holdDrains();
    w.session.retryDoc("d1");
    await w.advance(800);
    w.engine.settled = settled;
    w.session.startContentRunIfNeeded();
    release();
    await w.advance(10);
    expect(w.server.get("d1")).toBe("alpha 2");
    expect(told).toEqual(waiting ? ["b.md"] : []);
    expect(w.session.currentReport().attention).toEqual(waiting ? { notes: 1 } : null);
    if (waiting) expect(phase).toBe("error");
  });

  it("Sync now pressed twice during a push runs one full sync after it", async () => {
    const w = await liveWorld({ "a.md": "one", "b.md": "bee" });
    const release = w.holdDrains();
    w.files.set("a.md", "two");
    w.session.handleLocalFilesChanged([changed("a.md")]);
    await w.advance(800);
    w.session.retrySync();
    w.session.retrySync();
    const retries = w.session
      .syncLog()
      .entries()
      .filter((e) => e.event === "retry")
      .map((e) => e.message);
    expect(retries).toEqual([
      "Sync now requested; a local-change check is running, so a full sync follows it",
      "Sync now requested again; one full sync is already waiting for a local-change check to end",
    ]);
    const pullsBefore = w.pulls.length;
    release();
    await w.advance(3_000);
    expect(w.pulls.length).toBe(pullsBefore + 1);
    expect(w.lines.filter((l) => l.includes("Sync now pressed during a local-change run"))).toHaveLength(1);
  });
});

describe("content runs", () => {
  it("a note mapped while a content run goes gets a run of its own once that one ends", async () => {
    const w = await liveWorld({ "a.md": "one" });
    w.pushed.delete("d1");
    const release = w.holdDrains();
    w.session.startContentRunIfNeeded();
    await w.advance(10);
    expect(w.drains).toEqual([["d1"]]);
    // A pull maps a note registered meanwhile and asks for a run while the first still goes.
    w.files.set("b.md", "bee");
    w.mapped.set("b.md", "d9");
    w.session.startContentRunIfNeeded();
    await w.advance(10);
    expect(w.drains).toEqual([["d1"]]);
    release();
    await w.advance(10);
    expect(w.drains).toEqual([["d1"], ["d9"]]);
    expect(w.server.get("d9")).toBe("bee");
    expect(w.session.hasUnsentWork()).toBe(false);
  });
});

describe("the server's requests", { timeout: 30_000 }, () => {
  it("a note empty on disk whose document holds text stays asked for and is sent", async () => {
    const w = await liveWorld({ "a.md": "", "b.md": "" });
    w.server.set("d1", "kept in the document");
    w.handlers().onServerEmpty?.(["d1", "d2"], false);
    await w.session.whenEmptyCheckSettled();
    await w.advance(10);
    expect(w.session.describeDoc("d2").emptyEverywhere).toBe(true);
    expect(w.session.describeDoc("d1").emptyEverywhere).toBe(false);
    expect(w.drains.at(-1)).toEqual(["d1"]);
    expect(w.confirmedEmpty).toEqual([1]);
  });

  it("2,500 notes confirmed empty go to the server in batches of 2,000 and 500", async () => {
    const notes: Record<string, string> = {};
    for (let i = 0; i < 2_500; i += 1) notes[`n${i}.md`] = "";
    const w = await liveWorld(notes);
    for (const docId of w.mapped.values()) w.server.set(docId, "");
    w.handlers().onServerEmpty?.([...w.mapped.values()], false);
    await w.session.whenEmptyCheckSettled();
    expect(w.confirmedEmpty).toEqual([2_000, 500]);
  });

  it("a note the server could not read five times waits for the user's retry", async () => {
    const w = await liveWorld({ "a.md": "alpha", "b.md": "bee" });
    w.handlers().onRetryGivenUp?.(["d1"]);
    expect(w.session.syncFailures().content).toEqual([
      {
        docId: "d1",
        relPath: "a.md",
        reason: "The server could not read this note five times in a row. Other notes keep syncing.",
        permanent: true,
      },
    ]);
    w.pushed.delete("d1");
    w.pushed.delete("d2");
    w.session.startContentRunIfNeeded();
    await w.advance(10);
    expect(w.drains.at(-1)).toEqual(["d2"]);
    w.session.retryDoc("d1");
    await w.advance(800);
    expect(w.drains.at(-1)).toEqual(["d1"]);
    expect(w.session.syncFailures().content).toEqual([]);
  });

  it("the server behind on notes makes them diverged and sends them again", async () => {
    const w = await liveWorld({ "a.md": "alpha" });
    w.handlers().onServerBehind?.(["d1"]);
    expect(w.session.syncLog().entries().at(-1)?.message).toBe("1 note has edits the server never received");
    await w.advance(10);
    expect(w.drains.at(-1)).toEqual(["d1"]);
    expect(w.session.describeDoc("d1").diverged).toBe(false);
  });
});

describe("user commands", () => {
  it("reset history sends the file's text and answers the bytes freed", async () => {
    const w = await liveWorld({ "a.md": "from the file" });
    expect(await w.session.resetNoteHistory("d1")).toEqual({ bytesFreed: 3_145_728 - 2048 });
    expect(w.server.get("d1")).toBe("from the file");
    expect(w.lines).toContain("[sync] reset history for a.md: 3.0 MB → 2.0 KB");
    await expect(w.session.resetNoteHistory("nope")).rejects.toThrow("no note is mapped to nope");
    w.session.halt();
    await expect(w.session.resetNoteHistory("d1")).rejects.toThrow("sync is not enabled for this channel");
  });

  it("a pause told at 10:00 and again at 10:00:30 writes one line", async () => {
    const w = await liveWorld({ "a.md": "one" });
    const tell = (w.session as unknown as { announcePause(until: number): void }).announcePause.bind(w.session);
    const ten = new Date(2026, 0, 5, 10, 0).getTime();
    tell(ten);
    tell(ten + 30_000);
    tell(ten + 3_600_000);
    expect(
      w.session
        .syncLog()
        .entries()
        .filter((e) => e.event === "writes-paused")
        .map((e) => e.message.slice(0, 66)),
    ).toEqual([
      "Changes from this computer to this channel are paused until 10:00,",
      "Changes from this computer to this channel are paused until 11:00,",
    ]);
  });
});

describe("edits held while read-only", () => {
  it.each([
    ["still read-only", false, null, false, null],
    ["editable: the held text is set aside", true, null, true, "held-set-aside"],
    ["editable, but setting aside fails", true, "disk full", false, "held-not-set-aside"],
  ])("%s", async (_label, mayEdit, failure, settled, event) => {
    const w = await liveWorld({ "a.md": "edited while read-only" });
    const held = new Set(["d1"]);
    const parts = (w.session as unknown as { parts: { held: unknown } }).parts;
    parts.held = {
      has: (d: string) => held.has(d),
      delete: (d: string) => held.delete(d),
      mayEdit: async () => mayEdit,
      setAside: async (_d: string, path: string) => {
        if (failure) throw new Error(failure);
        return `2026-01-01T00-00-00-000Z/${path}`;
      },
    };
    expect(await w.session.settleHeldForOpen("d1", "a.md")).toBe(settled);
    expect(held.has("d1")).toBe(!settled);
    expect(w.session.holdsUnsettledEdits("d1")).toBe(failure !== null);
    const last = w.session.syncLog().entries().at(-1);
    expect(last?.event === event || event === null).toBe(true);
  });
});

describe("the channel's structural queue", () => {
  const gate = () => {
    let open!: () => void;
    const shut = new Promise<void>((resolve) => (open = resolve));
    return { shut, open };
  };
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("runs moves made in the program one at a time in the order asked, past a failed one", async () => {
    const w = await liveWorld({ "a.md": "alpha" });
    const order: string[] = [];
    const first = gate();
    const moves = [
      w.session.whileMovingHere(async () => {
        order.push("first");
        await first.shut;
        throw new Error("refused");
      }),
      w.session.whileMovingHere(async () => void order.push("second")),
      w.session.whileMovingHere(async () => void order.push("third")),
    ];
    await settle();
    expect(order).toEqual(["first"]);
    first.open();
    const outcomes = await Promise.allSettled(moves);
    expect(order).toEqual(["first", "second", "third"]);
    expect(outcomes.map((o) => o.status)).toEqual(["rejected", "fulfilled", "fulfilled"]);
  });

  it("sets a reopened note's held edits aside only once the move under way has ended", async () => {
    const w = await liveWorld({ "a.md": "edited while read-only" });
    const order: string[] = [];
    const parts = (w.session as unknown as { parts: { held: unknown } }).parts;
    const held = new Set(["d1"]);
    parts.held = {
      has: (d: string) => held.has(d),
      delete: (d: string) => held.delete(d),
      mayEdit: async () => true,
      setAside: async (_d: string, path: string) => {
        order.push("set aside");
        return `2026-01-01T00-00-00-000Z/${path}`;
      },
    };
    const move = gate();
    const moved = w.session.whileMovingHere(async () => {
      order.push("move");
      await move.shut;
    });
    const reopened = w.session.settleHeldForOpen("d1", "a.md");
    await settle();
    expect(order).toEqual(["move"]);
    move.open();
    await moved;
    expect(await reopened).toBe(true);
    expect(order).toEqual(["move", "set aside"]);
  });
});

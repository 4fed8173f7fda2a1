// @vitest-environment node
// The bridge's document and history over real Yjs documents and an in-memory store: hydration,
// compaction, appends held during a snapshot save, the replica fit check, the pending replica at
// open, undo trimming and the first-sync hold.
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { NoteBridge } from "./noteBridge";
import { memoryIo, type MemoryIo, type StoredDoc } from "./testing/memoryIo";
import { sha256Hex } from "./bridgeIo";

const PATH = "notes/a.md";
const quiet = { ingestOnOpen: false };

function rebuild(stored: StoredDoc): string {
  const doc = new Y.Doc();
  doc.transact(() => {
    if (stored.snapshot) Y.applyUpdate(doc, stored.snapshot);
    for (const update of stored.updates) Y.applyUpdate(doc, update);
  });
  return doc.getText("content").toString();
}

function textOf(state: Uint8Array): string {
  const doc = new Y.Doc();
  Y.applyUpdate(doc, state);
  return doc.getText("content").toString();
}

async function openWith(
  io: MemoryIo,
  file: string,
  extra: Parameters<typeof NoteBridge.open>[1] extends infer O ? Partial<O> : never = {},
) {
  io.files.set(PATH, file);
  return NoteBridge.open(io, { docId: "d", path: PATH, ...quiet, ...extra });
}

describe("hydration", () => {
  it("rebuilds the note from the store's snapshot and the updates after it", async () => {
    const source = new Y.Doc();
    const text = source.getText("content");
    text.insert(0, "first line\n");
    const io = memoryIo();
    io.doc("d").snapshot = Y.encodeStateAsUpdate(source);
    const vector = Y.encodeStateVector(source);
    text.insert(text.length, "second line\n");
    text.delete(0, 6);
    io.doc("d").updates.push(Y.encodeStateAsUpdate(source, vector));
    const bridge = await openWith(io, "line\nsecond line\n");
    expect(bridge.serialize()).toBe("line\nsecond line\n");
    expect(bridge.pendingLogLength).toBe(1);
    // No replica was stored: it is derived from the document.
    expect(bridge.diskReplicaText).toBe("line\nsecond line\n");
    expect(bridge.diskReplicaRestored).toBe(false);
    bridge.destroy();
  });

  it("seeds a note with no history from its file, and leaves an empty one empty", async () => {
    const io = memoryIo();
    const bridge = await openWith(io, "from disk");
    expect(bridge.serialize()).toBe("from disk");
    // The file's hash is taken by the first step of the bridge's queue, not before the note shows.
    await bridge.flushEgest();
    expect(bridge.lastHash).toBe(await sha256Hex("from disk"));
    await bridge.whenPersisted();
    expect(rebuild(io.doc("d"))).toBe("from disk");
    expect(textOf(io.doc("d").replica!)).toBe("from disk");
    bridge.destroy();

    const empty = memoryIo();
    const none = await NoteBridge.open(empty, { docId: "e", path: "e.md", ...quiet }).catch(() => null);
    // An unreadable file counts as empty text at seeding.
    expect(none?.serialize()).toBe("");
    expect(empty.reports.map((r) => r.tag)).toEqual(["seed:readFile"]);
    await none!.whenPersisted();
    expect(empty.calls.filter((c) => c !== "loadState")).toEqual([]);
    none!.destroy();
  });
});

describe("history and compaction", () => {
  it("compacts without losing an update: the snapshot equals the document rebuilt from every update", async () => {
    const io = memoryIo();
    const bridge = await openWith(io, "", { config: { compactThreshold: 5 } });
    const every: Uint8Array[] = [];
    bridge.doc.on("update", (u: Uint8Array) => every.push(u));
    for (let i = 0; i < 23; i += 1) {
      bridge.edit((t) => t.insert(t.length, `${i} `));
      // A pause now and then lets a compaction run between the keys, as it does while typing.
      if (i % 4 === 3) await new Promise((r) => setTimeout(r, 1));
    }
    await vi.waitFor(async () => {
      await bridge.whenPersisted();
      expect(io.calls.filter((c) => c === "appendUpdate")).toHaveLength(23);
      expect(io.calls.filter((c) => c === "saveSnapshot").length).toBeGreaterThan(1);
    });
    const fromAll = new Y.Doc();
    every.forEach((u) => Y.applyUpdate(fromAll, u));
    expect(rebuild(io.doc("d"))).toBe(fromAll.getText("content").toString());
    expect(rebuild(io.doc("d"))).toBe(bridge.serialize());
    bridge.destroy();

    const again = await NoteBridge.open(io, { docId: "d", path: PATH, ...quiet });
    expect(again.serialize()).toBe(bridge.serialize());
    again.destroy();
  });

  it("holds an append made while a snapshot is saved until the save has ended", async () => {
    let release!: () => void;
    const io = memoryIo();
    const saveSnapshot = io.persistence.saveSnapshot;
    io.persistence.saveSnapshot = async (docId, snapshot, vector, rows) => {
      await new Promise<void>((resolve) => (release = resolve));
      return saveSnapshot(docId, snapshot, vector, rows);
    };
    const bridge = await openWith(io, "", { config: { compactThreshold: 2 } });
    for (let i = 0; i < 3; i += 1) bridge.edit((t) => t.insert(t.length, "a"));
    await vi.waitFor(() => expect(release).toBeDefined(), { timeout: 10_000 });
    // The snapshot's state is taken; this edit comes after it and must not go before the save ends.
    const before = io.doc("d").updates.length;
    bridge.edit((t) => t.insert(t.length, "LATE"));
    await new Promise((r) => setTimeout(r, 5));
    expect(io.doc("d").updates).toHaveLength(before);
    release();
    await vi.waitFor(async () => {
      await bridge.whenPersisted();
      expect(io.doc("d").snapshot).not.toBeNull();
      expect(io.calls.filter((c) => c === "appendUpdate")).toHaveLength(4);
    });
    expect(textOf(io.doc("d").snapshot!)).toBe("aaa");
    expect(rebuild(io.doc("d"))).toBe("aaaLATE");
    bridge.destroy();
  });

  it("counts a failed append as missing until a snapshot covers it", async () => {
    const io = memoryIo();
    const append = io.persistence.appendUpdate;
    let fail = true;
    io.persistence.appendUpdate = async (docId, update) => {
      if (fail) throw new Error("disk full");
      return append(docId, update);
    };
    const bridge = await openWith(io, "");
    bridge.edit((t) => t.insert(0, "x"));
    await bridge.whenPersisted();
    expect(bridge.historyMissesAnAppend).toBe(true);
    expect(io.reports).toContainEqual({ tag: "appendUpdate", message: "disk full" });
    fail = false;
    // A write saves a snapshot first, then the history is whole again.
    expect(await bridge.writeThrough()).toBe(true);
    expect(bridge.historyMissesAnAppend).toBe(false);
    expect(rebuild(io.doc("d"))).toBe("x");
    bridge.destroy();
  });
});

describe("compaction after the key", () => {
  // How the page lets the compaction wait, and when it runs: an idle callback (here one 50 ms
  // later), else a task after the next frame (16 ms), else at the bound when no frame comes (a
  // hidden page), else a timer.
  const waits: [string, "idle" | "frame" | "hidden" | "timer", number][] = [
    ["an idle callback", "idle", 50],
    ["a frame", "frame", 17],
    ["no frame, on a hidden page", "hidden", 500],
    ["a timer", "timer", 0],
  ];

  async function typedPastThreshold(wait: "idle" | "frame" | "hidden" | "timer") {
    vi.useFakeTimers();
    const idleTimeouts: (number | undefined)[] = [];
    if (wait === "idle") {
      vi.stubGlobal("requestIdleCallback", (run: () => void, options?: { timeout?: number }) => {
        idleTimeouts.push(options?.timeout);
        return setTimeout(run, 50);
      });
      vi.stubGlobal("cancelIdleCallback", (id: ReturnType<typeof setTimeout>) => clearTimeout(id));
    }
    if (wait === "frame" || wait === "hidden") {
      vi.stubGlobal("requestAnimationFrame", (draw: () => void) => (wait === "frame" ? setTimeout(draw, 16) : 0));
      vi.stubGlobal("cancelAnimationFrame", (id: ReturnType<typeof setTimeout>) => clearTimeout(id));
    }
    const io = memoryIo();
    const bridge = await openWith(io, "", { config: { compactThreshold: 2 } });
    for (const key of "abc") bridge.edit((t) => t.insert(t.length, key));
    // Appends settle in the keys' own task: no timer has run.
    await bridge.whenPersisted();
    return { io, bridge, idleTimeouts };
  }

  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it.each(waits)("appends each key at once and saves the snapshot in a later task (%s)", async (_name, wait, at) => {
    const { io, bridge, idleTimeouts } = await typedPastThreshold(wait);
    expect(io.doc("d").updates).toHaveLength(3);
    expect(io.calls).not.toContain("saveSnapshot");
    if (wait === "idle") expect(idleTimeouts).toEqual([expect.any(Number)]);
    if (at > 0) {
      await vi.advanceTimersByTimeAsync(at - 1);
      expect(io.calls).not.toContain("saveSnapshot");
    }
    await vi.advanceTimersByTimeAsync(1);
    await bridge.whenPersisted();
    expect(io.calls.filter((c) => c === "saveSnapshot")).toHaveLength(1);
    expect(textOf(io.doc("d").snapshot!)).toBe("abc");
    expect(io.doc("d").updates).toHaveLength(0);
    expect(bridge.pendingLogLength).toBe(0);
    // Its other way of waiting was called off: nothing saves it again.
    await vi.runAllTimersAsync();
    expect(io.calls.filter((c) => c === "saveSnapshot")).toHaveLength(1);
    bridge.destroy();
  });

  it.each(waits)("loses nothing when the note closes before the compaction ran (%s)", async (_name, wait) => {
    const { io, bridge } = await typedPastThreshold(wait);
    bridge.destroy();
    await vi.runAllTimersAsync();
    expect(io.calls).not.toContain("saveSnapshot");
    expect(rebuild(io.doc("d"))).toBe("abc");
    // The next opening answers first (the note shows without waiting for a long log's snapshot)
    // and compacts the history it found due once the page is idle.
    const again = await NoteBridge.open(io, { docId: "d", path: PATH, ...quiet, config: { compactThreshold: 2 } });
    expect(again.serialize()).toBe("abc");
    expect(io.calls).not.toContain("saveSnapshot");
    await vi.runAllTimersAsync();
    expect(io.calls.filter((c) => c === "saveSnapshot")).toHaveLength(1);
    expect(io.doc("d").updates).toHaveLength(0);
    expect(rebuild(io.doc("d"))).toBe("abc");
    again.destroy();
  });

  it("keeps a snapshot taken while an append is still on its way whole: its row stays beside it", async () => {
    vi.useFakeTimers();
    const io = memoryIo();
    const append = io.persistence.appendUpdate;
    let release: (() => void) | null = null;
    const bridge = await openWith(io, "", { config: { compactThreshold: 2 } });
    for (const key of "abc") bridge.edit((t) => t.insert(t.length, key));
    await bridge.whenPersisted();
    // The fourth key's append is slow: the compaction runs while it is on its way.
    io.persistence.appendUpdate = async (docId, update) => {
      await new Promise<void>((resolve) => (release = resolve));
      return append(docId, update);
    };
    bridge.edit((t) => t.insert(t.length, "d"));
    await vi.runAllTimersAsync();
    expect(io.calls).toContain("saveSnapshot");
    release!();
    await bridge.whenPersisted();
    expect(rebuild(io.doc("d"))).toBe("abcd");
    expect(io.doc("d").updates).toHaveLength(1);
    bridge.destroy();
    const again = await NoteBridge.open(io, { docId: "d", path: PATH, ...quiet });
    expect(again.serialize()).toBe("abcd");
    again.destroy();
  });
});
describe("a typed key's append", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  // A frame 16 ms later, or none (a hidden page).
  it.each([
    ["after the key's frame", 16, 17],
    ["at the bound on a hidden page", null, 50],
  ])("goes out %s, and the page going away sends it meanwhile", async (_name, frameAt, sentAt) => {
    vi.useFakeTimers();
    vi.stubGlobal("requestAnimationFrame", (draw: () => void) => (frameAt === null ? 0 : setTimeout(draw, frameAt)));
    vi.stubGlobal("cancelAnimationFrame", (id: ReturnType<typeof setTimeout>) => clearTimeout(id));
    const io = memoryIo();
    const sent: Uint8Array[] = [];
    io.persistence.appendUpdateOnUnload = (_docId, update) => sent.push(update) > 0;
    const bridge = await openWith(io, "");
    bridge.editorInput("editor", true);
    bridge.edit((t) => t.insert(0, "a"));
    bridge.endEditorInput();
    await vi.advanceTimersByTimeAsync(sentAt - 1);
    expect(io.calls).not.toContain("appendUpdate");
    expect(bridge.saveOnUnload()).toBe(true);
    expect(sent.map(textOf)).toEqual(["a"]);
    await vi.advanceTimersByTimeAsync(1);
    await bridge.whenPersisted();
    expect(rebuild(io.doc("d"))).toBe("a");
    // A change that is not typing (a paste, a command) goes out in its own task.
    bridge.edit((t) => t.insert(1, "pasted"));
    await bridge.whenPersisted();
    expect(rebuild(io.doc("d"))).toBe("apasted");
    bridge.destroy();
  });
});

describe("the stored replica at open", () => {
  // A note "hello world" whose history is stored, and a replica derived from it.
  function stored() {
    const doc = new Y.Doc();
    doc.getText("content").insert(0, "hello world");
    const io = memoryIo();
    io.doc("d").updates.push(Y.encodeStateAsUpdate(doc));
    io.files.set(PATH, "hello world");
    return { doc, io };
  }

  const cases: [string, (doc: Y.Doc) => Uint8Array][] = [
    [
      "a replica with a client the note lacks",
      (doc) => {
        const r = new Y.Doc();
        Y.applyUpdate(r, Y.encodeStateAsUpdate(doc));
        r.getText("content").insert(0, "outside ");
        return Y.encodeStateAsUpdate(r);
      },
    ],
    [
      "a replica with a deletion the note lacks",
      (doc) => {
        const r = new Y.Doc();
        Y.applyUpdate(r, Y.encodeStateAsUpdate(doc));
        r.getText("content").delete(5, 6);
        return Y.encodeStateAsUpdate(r);
      },
    ],
    [
      "a replica with pending structures",
      () => {
        const a = new Y.Doc();
        a.getText("content").insert(0, "x");
        const v = Y.encodeStateVector(a);
        a.getText("content").insert(1, "y");
        return Y.encodeStateAsUpdate(a, v);
      },
    ],
  ];

  it.each(cases)("refuses %s and derives it from the note", async (_name, make) => {
    const { doc, io } = stored();
    io.doc("d").replica = make(doc);
    const bridge = await NoteBridge.open(io, { docId: "d", path: PATH, ...quiet });
    expect(bridge.diskReplicaRestored).toBe(false);
    expect(bridge.diskReplicaText).toBe("hello world");
    expect(io.reports).toEqual([
      {
        tag: "hydrate:diskReplica",
        message: "\u2068notes/a.md\u2069: the stored disk replica does not fit the doc; deriving it from the doc",
      },
    ]);
    bridge.destroy();
  });

  // The replica stored as the history's own bytes (a note not edited since its last write) is the
  // base of the next merge and of the next write.
  it.each([
    ["its one update", (io: MemoryIo, state: Uint8Array) => void (io.doc("d").updates = [state])],
    [
      "its snapshot",
      (io: MemoryIo, state: Uint8Array) => void Object.assign(io.doc("d"), { snapshot: state, updates: [] }),
    ],
  ])("takes a replica that is the history's %s as the base of the next merge and write", async (_name, keep) => {
    const { doc, io } = stored();
    const state = Y.encodeStateAsUpdate(doc);
    keep(io, state);
    io.doc("d").replica = state.slice();
    const bridge = await NoteBridge.open(io, { docId: "d", path: PATH, ...quiet });
    expect(bridge.diskReplicaRestored).toBe(true);
    bridge.edit((t) => t.insert(t.length, "!"));
    io.files.set(PATH, "outside\nhello world");
    expect(await bridge.ingestNow()).toBe(true);
    expect(bridge.serialize()).toBe("outside\nhello world!");
    expect(bridge.diskReplicaText).toBe("outside\nhello world");
    await bridge.flushEgest();
    expect(io.files.get(PATH)).toBe("outside\nhello world!");
    expect(io.reports).toEqual([]);
    bridge.destroy();
  });

  it("knows the file's hash before the first write after a reopening, so an outside change meanwhile is merged, not written over", async () => {
    const { io } = stored();
    const bridge = await NoteBridge.open(io, { docId: "d", path: PATH, ...quiet });
    io.files.set(PATH, "outside\nhello world");
    bridge.edit((t) => t.insert(t.length, "!"));
    await bridge.flushEgest();
    expect(io.files.get(PATH)).toBe("outside\nhello world!");
    expect(bridge.serialize()).toBe("outside\nhello world!");
    bridge.destroy();
  });

  it("takes a replica the note covers, and promotes a pending one whose hash the file has", async () => {
    const { doc, io } = stored();
    const older = new Y.Doc();
    Y.applyUpdate(older, Y.encodeStateAsUpdate(doc));
    older.getText("content").delete(0, 6);
    doc.getText("content").delete(0, 6);
    io.doc("d").updates.push(Y.encodeStateAsUpdate(doc, Y.encodeStateVector(older)));
    io.doc("d").updates.push(Y.encodeStateAsUpdate(doc));
    io.doc("d").replica = Y.encodeStateAsUpdate(older);
    const bridge = await NoteBridge.open(io, { docId: "d", path: PATH, ...quiet });
    expect(bridge.diskReplicaRestored).toBe(true);
    expect(bridge.diskReplicaText).toBe("world");
    bridge.destroy();

    io.doc("d").pending = { state: Y.encodeStateAsUpdate(doc), fileHash: await sha256Hex("hello world") };
    const promoted = await NoteBridge.open(io, { docId: "d", path: PATH, ...quiet });
    await promoted.whenPersisted();
    expect(io.doc("d").pending).toBeNull();
    expect(textOf(io.doc("d").replica!)).toBe("world");
    promoted.destroy();
  });

  it("keeps everything when a pending save's text is mostly not in the file", async () => {
    const base = new Y.Doc();
    base.getText("content").insert(0, "alpha\n");
    const io = memoryIo();
    const doc = new Y.Doc();
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(base));
    doc.getText("content").insert(6, "the pending save's paragraph\n");
    io.doc("d").updates.push(Y.encodeStateAsUpdate(doc));
    io.doc("d").pending = { state: Y.encodeStateAsUpdate(doc), fileHash: "0".repeat(64) };
    io.files.set(PATH, "alpha\nan outside line\n");
    const bridge = await NoteBridge.open(io, { docId: "d", path: PATH });
    expect(await bridge.ingestNow()).toBe(true);
    expect(bridge.serialize()).toBe("alpha\nthe pending save's paragraph\nan outside line\n");
    expect(bridge.hasRecoverySnapshot).toBe(true);
    expect(io.reports.map((r) => r.tag)).toContain("hydrate:lostConfirmation");
    bridge.destroy();
  });
});

describe("undo", () => {
  it("keeps at most the step limit and lets the trimmed deletions be collected", async () => {
    const io = memoryIo();
    const bridge = await openWith(io, "", { config: { undoStackLimit: 2, undoCaptureTimeoutMs: 0 } });
    bridge.edit((t) => t.insert(0, "doomed "));
    bridge.undoManager.stopCapturing();
    bridge.edit((t) => t.delete(0, 7));
    const text = bridge.doc.getText("content") as unknown as { _start: Y.Item };
    const deleted = text._start;
    expect(deleted.deleted && deleted.keep).toBe(true);
    for (const word of ["one", "two"]) {
      bridge.undoManager.stopCapturing();
      bridge.edit((t) => t.insert(t.length, word));
    }
    expect(bridge.undoDepth).toBe(2);
    // The deletion's step fell off: its text is no longer kept and was collected.
    expect(deleted.keep).toBe(false);
    expect(deleted.content).toBeInstanceOf(Y.ContentDeleted);
    bridge.undoManager.undo();
    bridge.undoManager.undo();
    expect(bridge.serialize()).toBe("");
    bridge.destroy();
  });
});

describe("the first-sync hold", () => {
  it("holds an unseeded note read-only, then takes the file's text when no sync came", async () => {
    const io = memoryIo();
    const bridge = await openWith(io, "file text", {
      seedFromFile: false,
      holdUntilFirstSync: true,
      config: { firstSyncHoldMs: 20 },
    });
    expect(bridge.awaitingFirstSync).toBe(true);
    expect(bridge.edit((t) => t.insert(0, "x"))).toBe(false);
    await bridge.whenPersisted();
    expect(io.doc("d").pending?.fileHash).toBe("unseeded:file-text-not-yet-kept");
    const settled = vi.fn();
    bridge.onFirstSyncSettled(settled);
    await vi.waitFor(() => expect(bridge.serialize()).toBe("file text"), { timeout: 10_000 });
    expect(bridge.awaitingFirstSync).toBe(false);
    expect(settled).toHaveBeenCalledOnce();
    expect(io.reports.map((r) => r.message)).toContain(
      "\u2068notes/a.md\u2069: its first sync had not come after 0 s; the file's text is used and the note can be edited",
    );
    bridge.destroy();
  });

  it.each([{ heldAtOpen: false }, { heldAtOpen: true }])(
    "holds an empty note waiting for its text past the first-sync wait, until the text comes (held at open: $heldAtOpen)",
    async ({ heldAtOpen }) => {
      const io = memoryIo();
      const bridge = await openWith(io, "", {
        seedFromFile: !heldAtOpen,
        holdUntilFirstSync: heldAtOpen,
        config: { firstSyncHoldMs: 20 },
      });
      bridge.holdUntilTextComes();
      await new Promise((resolve) => setTimeout(resolve, 200));
      expect(bridge.awaitingFirstSync).toBe(true);
      expect(bridge.edit((t) => t.insert(0, "typed early\n"))).toBe(false);
      const server = new Y.Doc();
      server.getText("content").insert(0, "# Plan\n\nServer words.\n");
      bridge.applyRemote(Y.encodeStateAsUpdate(server));
      expect(bridge.awaitingFirstSync).toBe(false);
      expect(bridge.serialize()).toBe("# Plan\n\nServer words.\n");
      bridge.destroy();
    },
  );

  it("ends the hold when the first text comes from the server, merging the file beside it", async () => {
    const io = memoryIo();
    const bridge = await openWith(io, "local line\n", { seedFromFile: false, holdUntilFirstSync: true });
    const server = new Y.Doc();
    server.getText("content").insert(0, "server line\n");
    bridge.applyRemote(Y.encodeStateAsUpdate(server));
    expect(bridge.awaitingFirstSync).toBe(false);
    expect(await bridge.takeFileKept()).toBe(true);
    expect(bridge.serialize()).toBe("server line\nlocal line\n");
    bridge.destroy();
  });
});

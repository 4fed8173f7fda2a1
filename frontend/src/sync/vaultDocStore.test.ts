// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { FakeHost } from "../native/testing/fakeHost";
import { BridgeDouble, memoryPersistence, nativeDoubleIO, type DoubleIO } from "./testing/bridgeDouble";
import { ChannelGate } from "./channelGate";
import { DocOpenInEditorError } from "./docOpenInEditorError";
import { hostMarker } from "./hostStores";
import { ResidentBudget } from "./residentBudget";
import { typed } from "./testing/typedState";
import { VaultDocStore, type ApplyOutcome, type VaultDocStoreOptions } from "./vaultDocStore";

function deferred<T = void>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

let host: FakeHost;
let uninstall: () => void;
let history: Map<string, Uint8Array[]>;
let marker: { marker: string | null; gen: number };
let opened: BridgeDouble[];

beforeEach(() => {
  host = new FakeHost({ notes: { "a.md": "", "b.md": "", "c.md": "" } });
  uninstall = host.install();
  history = new Map();
  marker = { marker: null, gen: 0 };
  opened = [];
  host.answer("get_sync_marker", () => ({ ...marker }));
  host.answer("set_sync_marker", (a) => {
    if (a.gen !== marker.gen) return false;
    marker.marker = String(a.marker);
    return true;
  });
});

afterEach(() => uninstall());

/** The channel IO: files through the fake host, history in memory; every append moves the marker's gen. */
function channelIO(): DoubleIO {
  const persistence = memoryPersistence(history);
  return {
    ...nativeDoubleIO(host.epoch),
    persistence: {
      ...persistence,
      appendUpdate: async (docId, update) => {
        await persistence.appendUpdate(docId, update);
        marker = { marker: null, gen: marker.gen + 1 };
      },
    },
  };
}

function makeStore(over: Partial<VaultDocStoreOptions<DoubleIO>> = {}) {
  const merged: string[] = [];
  const converged: string[] = [];
  const paths: Record<string, string | null> = { a: "a.md", b: "b.md", c: "c.md" };
  const store = new VaultDocStore<DoubleIO>({
    io: channelIO(),
    openBridge: async (io, options) => {
      const bridge = await BridgeDouble.open(io, options);
      opened.push(bridge);
      return bridge;
    },
    resolvePath: (docId) => paths[docId] ?? null,
    onExternalMerge: (docId) => merged.push(docId),
    onConverged: (docId) => converged.push(docId),
    marker: hostMarker(host.epoch),
    log: () => {},
    ...over,
  });
  return { store, merged, converged, paths };
}

describe("inbound updates", () => {
  it("applies an update to a note that is not resident by opening its bridge just for it", async () => {
    const { store, converged } = makeStore();
    expect(await store.applyUpdate("a", typed("hello"))).toBe("applied");
    expect(host.notes.get("a.md")).toBe("hello");
    expect(converged).toEqual(["a"]);
    expect(store.hotSize).toBe(0);
    expect(opened[0].destroyed).toBe(true);
    // A first arrival of a note with no history here is written without a durable flush.
    expect(host.calls.find((c) => c.name === "write_note")?.body).toMatchObject({ durable: false });
    expect(store.knownDocs()).toEqual(["a"]);
    expect(history.get("a")).toHaveLength(1);
  });

  it("merges an outside edit of the file once the update is in", async () => {
    const { store, merged } = makeStore();
    await store.applyUpdate("a", typed("one"));
    // The file holds the update's text already: merged over the note with the update, it is kept once.
    host.notes.set("a.md", ">one, edited outside");
    const source = new Y.Doc();
    Y.applyUpdate(source, Y.mergeUpdates(history.get("a")!));
    const before = Y.encodeStateVector(source);
    source.getText("content").insert(0, ">");
    expect(await store.applyUpdate("a", Y.encodeStateAsUpdate(source, before))).toBe("applied");
    expect(merged).toEqual(["a"]);
    expect(host.notes.get("a.md")).toBe(">one, edited outside");
  });

  it("gives a resident note the update at once and reports a file kept beside the merge", async () => {
    const { store, merged } = makeStore();
    const bridge = (await store.promote("b", "b.md")) as BridgeDouble;
    bridge.fileKept = true;
    expect(await store.applyUpdate("b", typed("x"))).toBe("applied");
    expect([bridge.serialize(), merged, opened.length]).toEqual(["x", ["b"], 1]);
    expect(store.stateVector("b")).toEqual(Y.encodeStateVector(bridge.doc));
  });

  it("leaves the note open in the editor to its live session", async () => {
    const { store } = makeStore();
    store.setSuppressedDoc("a");
    expect(await store.applyUpdate("a", typed("x"))).toBe("suppressed");
    await expect(store.promote("a", "a.md")).rejects.toBeInstanceOf(DocOpenInEditorError);
    await expect(store.promote("a", "a.md")).rejects.toThrow(
      "doc a is open in the editor; its bridge is the one writer",
    );
    expect(opened).toEqual([]);
    store.setSuppressedDoc(null);
    expect(store.suppressedDoc).toBeNull();
  });

  it("makes cold applies of a held note wait until the hold settles", async () => {
    const { store } = makeStore();
    const hold = deferred();
    void store.holdUntil("a", hold.promise);
    const applying = store.applyUpdate("a", typed("later"));
    await new Promise((r) => setTimeout(r, 10));
    expect([host.notes.get("a.md"), store.pendingColdDocs()]).toEqual(["", ["a"]]);
    hold.resolve();
    await applying;
    expect([host.notes.get("a.md"), store.pendingColdDocs()]).toEqual(["later", []]);
  });

  it("holds the lanes of notes it releases until the work ends, an update that came meanwhile waiting", async () => {
    const { store } = makeStore();
    const work = deferred();
    let working = false;
    const moving = store.releaseAllWhile(["a", "b"], async () => {
      working = true;
      await work.promise;
    });
    const applying = store.applyUpdate("a", typed("later"));
    await new Promise((r) => setTimeout(r, 10));
    expect([working, host.notes.get("a.md"), store.pendingColdDocs()]).toEqual([true, "", ["a"]]);
    work.resolve();
    await Promise.all([moving, applying]);
    expect([host.notes.get("a.md"), store.pendingColdDocs()]).toEqual(["later", []]);
  });
});

describe("parking updates of notes without a path", () => {
  it("parks, overflows and settles as the limits say", async () => {
    let now = 1_000_000;
    const { store, paths } = makeStore({ now: () => now });
    expect(await store.applyUpdate("p1", typed("one"))).toBe("parked");
    // 20 MiB is more than one note may park: nothing is kept and the note is marked overflowed.
    expect(await store.applyUpdate("big", new Uint8Array(20 * 1024 * 1024))).toBe("overflowed");
    for (let i = 2; i <= 256; i++) await store.applyUpdate(`p${i}`, typed("n"));
    expect(store.parkedDocs()).toHaveLength(256);
    await store.applyUpdate("p257", typed("n"));
    // The 257th pushes out the earliest.
    expect(store.parkedDocs()[0]).toBe("p2");
    expect(store.parkedDocs()).toHaveLength(256);

    paths.p1 = "a.md";
    paths.big = "b.md";
    paths.p3 = "c.md";
    expect((await store.takeOverflowed()).sort()).toEqual(["big", "p1"]);
    expect(await store.takeOverflowed()).toEqual([]);

    const mark = store.parkMark();
    // One more pushes out p2, the earliest left.
    await store.applyUpdate("late", typed("n"));
    now += 1_000;
    await store.settleParked(mark);
    // p3 now has a path and is applied; the others at or before the mark are dropped; "late" stays.
    expect(host.notes.get("c.md")).toBe("n");
    expect(store.parkedDocs()).toEqual(["late"]);
    now += 300_001;
    await store.settleParked();
    expect(store.parkedDocs()).toEqual([]);
  });
});

describe("updates that arrive before what they build on", () => {
  // Three edits typed one after another: each builds on the one before.
  function typedInTurn(parts: string[]): Uint8Array[] {
    const source = new Y.Doc();
    const text = source.getText("content");
    return parts.map((part) => {
      const before = Y.encodeStateVector(source);
      text.insert(text.length, part);
      return Y.encodeStateAsUpdate(source, before);
    });
  }
  const cases: { name: string; order: number[]; pathFrom: number }[] = [
    { name: "the first parked before the note had a path", order: [0, 1, 2], pathFrom: 1 },
    { name: "one that came before the edit it follows", order: [0, 2, 1], pathFrom: 0 },
    { name: "a parked one and a later one both waiting on the first", order: [1, 2, 0], pathFrom: 1 },
  ];
  it.each(cases)("writes every edit once they are all in: $name", async ({ order, pathFrom }) => {
    // No outside edit here: the double's merge would take the file over every update.
    const { store, paths } = makeStore({
      openBridge: async (io, options) =>
        Object.assign(await BridgeDouble.open(io, options), { ingestNow: async () => false }),
    });
    const updates = typedInTurn(["body", " text", " 1"]);
    for (const [i, at] of order.entries()) {
      paths.n = i >= pathFrom ? "a.md" : null;
      await store.applyUpdate("n", updates[at]);
    }
    expect(host.notes.get("a.md")).toBe("body text 1");
    expect(store.parkedDocs()).toEqual([]);
  });
});

describe("the sync marker (stored only against what is on disk)", () => {
  type Row = { name: string; unsent: boolean; busyLane: boolean; stored: boolean };
  const rows: Row[] = [
    { name: "idle, nothing unsent", unsent: false, busyLane: false, stored: true },
    { name: "edits unsent", unsent: true, busyLane: false, stored: false },
    { name: "a lane still pending", unsent: false, busyLane: true, stored: false },
  ];
  for (const row of rows)
    it(`storeMarker: ${row.name} → ${row.stored ? "stored" : "refused"}`, async () => {
      const { store } = makeStore({ unsent: () => row.unsent });
      await store.applyUpdate("a", typed("x"));
      const hold = deferred();
      if (row.busyLane) {
        // A cold apply arrives while the marker waits: the lane is pending when the marker would be stored.
        host.answer("get_sync_marker", () => {
          void store.holdUntil("b", hold.promise);
          return { ...marker };
        });
      }
      expect(await store.storeMarker("m1")).toBe(row.stored);
      expect(marker.marker).toBe(row.stored ? "m1" : null);
      hold.resolve();
    });

  it("storeMarker waits for the cold applies under way, then stores at the gen they left", async () => {
    const { store } = makeStore();
    const gate = deferred();
    void store.holdUntil("a", gate.promise);
    const applied = store.applyUpdate("a", typed("x"));
    const storing = store.storeMarker("m2");
    gate.resolve();
    expect(await applied).toBe("applied");
    expect(await storing).toBe(true);
    expect(marker).toEqual({ marker: "m2", gen: 1 });
  });

  it("a write after the gen was read keeps the marker out", async () => {
    const { store } = makeStore();
    host.answer("get_sync_marker", () => {
      const read = { ...marker };
      marker = { marker: null, gen: marker.gen + 1 };
      return read;
    });
    expect(await store.storeMarker("m3")).toBe(false);
  });

  it("markerForHello gives nothing while edits are unsent, or once destroyed", async () => {
    marker = { marker: "stored", gen: 0 };
    let unsent = true;
    const { store } = makeStore({ unsent: () => unsent });
    expect(await store.markerForHello()).toBeNull();
    unsent = false;
    expect(await store.markerForHello()).toBe("stored");
    await store.destroyAll();
    expect(await store.markerForHello()).toBeNull();
    expect(await makeStore({ marker: undefined }).store.markerForHello()).toBeNull();
  });

  it("only an applied update counts as applied: parked, overflowed and suppressed do not", async () => {
    const { store } = makeStore();
    store.setSuppressedDoc("c");
    const outcomes: [string, Uint8Array, ApplyOutcome][] = [
      ["a", typed("x"), "applied"],
      ["nowhere", typed("x"), "parked"],
      ["nowhere2", new Uint8Array(17 * 1024 * 1024), "overflowed"],
      ["c", typed("x"), "suppressed"],
    ];
    for (const [docId, update, outcome] of outcomes) expect(await store.applyUpdate(docId, update)).toBe(outcome);
  });
});

describe("residency", () => {
  it("keeps resident bridges within the shared budget, least recently touched unpinned first out", async () => {
    const budget = new ResidentBudget(2);
    const { store } = makeStore({ budget });
    const a = (await store.promote("a", "a.md", { pin: true })) as BridgeDouble;
    const b = (await store.promote("b", "b.md")) as BridgeDouble;
    b.doc.getText("content").insert(0, "b text");
    await store.promote("c", "c.md");
    expect(store.hotSize).toBe(2);
    expect([store.hotBridge("a"), store.peekResident("b")]).toEqual([a, null]);
    await store.release("b"); // waits on b's lane, where its retirement runs
    expect(b.destroyed).toBe(true);
    expect(host.notes.get("b.md")).toBe("b text");
    expect(store.recentDocs()).toEqual(["c", "b", "a"]);
    // The evicted note keeps its last vector.
    expect(store.stateVector("b")).not.toBeNull();
  });

  it("answers the same bridge while resident; demote and releaseWhile retire it on its lane", async () => {
    const { store } = makeStore();
    const first = await store.promote("a", "a.md", { markRecent: false });
    expect(await store.promote("a", "a.md")).toBe(first);
    await store.demote("a");
    expect([store.hotSize, (first as BridgeDouble).destroyed]).toEqual([0, true]);
    await store.promote("b", "b.md");
    const seen = await store.releaseWhile("b", () => store.hotSize);
    expect([seen, store.recentDocs()]).toEqual([0, ["a"]]);
  });

  it("a note held twice retires only when its last holder lets go, even when taken again meanwhile", async () => {
    const { store } = makeStore();
    const first = (await store.hold("a", "a.md")) as BridgeDouble;
    expect(await store.hold("a", "a.md")).toBe(first);
    await store.letGo("a");
    expect([store.hotSize, first.destroyed]).toEqual([1, false]);
    // The last letting-go waits on the lane behind a step; a new holder takes the note before it runs.
    const busy = deferred();
    void store.holdUntil("a", busy.promise);
    const letting = store.letGo("a");
    expect(await store.hold("a", "a.md")).toBe(first);
    busy.resolve();
    await letting;
    expect([store.hotSize, first.destroyed]).toEqual([1, false]);
    await store.letGo("a");
    expect([store.hotSize, first.destroyed]).toEqual([0, true]);
  });

  it("drop forgets a note's vector, parked updates and place in recent", async () => {
    const { store } = makeStore();
    await store.promote("a", "a.md");
    await store.applyUpdate("q", typed("x"));
    store.drop("a");
    store.drop("q");
    expect([store.knownDocs(), store.parkedDocs(), store.recentDocs(), store.hotSize]).toEqual([[], [], [], 0]);
  });
});

describe("the state-vector manifest", () => {
  it("loads without replacing vectors already known and saves changes in one batch a second", async () => {
    const saves: string[][] = [];
    const timers: (() => void)[] = [];
    const loaded = deferred<{ docId: string; stateVector: Uint8Array }[]>();
    const { store } = makeStore({
      manifest: { load: () => loaded.promise, save: async (rows) => void saves.push(rows.map((r) => r.docId)) },
      setTimeout: (fn, ms) => {
        expect(ms).toBe(1_000);
        timers.push(fn);
        return timers.length;
      },
      clearTimeout: () => {},
    });
    await store.applyUpdate("a", typed("x"));
    await store.applyUpdate("b", typed("y"));
    const known = store.stateVector("a");
    loaded.resolve([
      { docId: "a", stateVector: new Uint8Array([9]) },
      { docId: "z", stateVector: new Uint8Array([1]) },
    ]);
    await store.whenReady();
    expect(store.stateVector("a")).toEqual(known);
    expect(store.stateVector("z")).toEqual(new Uint8Array([1]));
    expect(timers).toHaveLength(1);
    timers[0]();
    await new Promise((r) => setTimeout(r, 0));
    expect(saves).toEqual([["a", "b"]]);
  });

  it("a failed load or save is logged and the store goes on", async () => {
    const logged: string[] = [];
    const { store } = makeStore({
      manifest: { load: () => Promise.reject("no"), save: () => Promise.reject("no") },
      log: (message) => logged.push(message),
    });
    await store.whenReady();
    await store.applyUpdate("a", typed("x"));
    await store.flushStateVectors();
    expect(logged).toEqual(["[vaultDocStore] manifest load failed", "[vaultDocStore] manifest save failed"]);
  });
});

it("destroyAll retires every bridge, saves the vectors and refuses later updates", async () => {
  const saved: string[] = [];
  const { store } = makeStore({
    manifest: { load: async () => [], save: async (rows) => void saved.push(...rows.map((r) => r.docId)) },
  });
  const a = (await store.promote("a", "a.md")) as BridgeDouble;
  await store.destroyAll();
  expect([a.destroyed, saved, store.hotSize, store.knownDocs()]).toEqual([true, ["a"], 0, []]);
  expect(await store.applyUpdate("b", typed("x"))).toBe("destroyed");
});

it("after the gate closes a cold apply fails cleanly and writes nothing", async () => {
  const gate = new ChannelGate();
  const { store } = makeStore({ io: gate.wrapIO(channelIO()) });
  await gate.close();
  await expect(store.applyUpdate("a", typed("x"))).rejects.toThrow(/^vault-mismatch/);
  expect(host.notes.get("a.md")).toBe("");
});

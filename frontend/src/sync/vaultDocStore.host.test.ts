// @vitest-environment node
// The channel's document store over a real `tavlen --serve`: cold applies reach the note's file and
// its stored history, the manifest survives a new store, and the marker is stored only at the
// generation the store's own writes left. A note whose file left its path between the look and
// the write is not made again there: the store asks where it is and writes it there.
import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { stopServed, type ServedHost } from "../native/testing/hostForTests";
import * as commands from "../native/commands";
import { NoteBridge } from "../bridge/noteBridge";
import { bridgeIo } from "../bridge/standardIo";
import { applyDiff, charDiff } from "../bridge/textDiff";
import { BridgeDouble, nativeDoubleIO } from "./testing/bridgeDouble";
import { ChannelGate } from "./channelGate";
import { hostManifest, hostMarker } from "./hostStores";
import { VaultDocStore } from "./vaultDocStore";
import { servedChannel } from "./testing/syncTestSupport";
import { typed } from "./testing/typedState";

let server: ServedHost;
let folder: string;
let epoch: number;

beforeAll(async () => {
  ({ server, folder, epoch } = await servedChannel("Synced", { "one.md": "", "two.md": "" }));
});

afterAll(async () => {
  await stopServed(server);
});

function makeStore(gate = new ChannelGate()) {
  return new VaultDocStore({
    io: gate.wrapIO(nativeDoubleIO(epoch)),
    openBridge: BridgeDouble.open,
    resolvePath: (docId) => ({ d1: "one.md", d2: "two.md" })[docId] ?? null,
    manifest: hostManifest(epoch),
    marker: hostMarker(epoch),
  });
}

describe("document store on a real host", { timeout: 60_000 }, () => {
  it("writes cold applies to file and history, and keeps the manifest for the next store", async () => {
    const store = makeStore();
    await store.whenReady();
    expect(await store.applyUpdate("d1", typed("from the channel"))).toBe("applied");
    expect(readFileSync(join(folder, "one.md"), "utf8")).toBe("from the channel");
    const stored = await commands.loadYjsState("d1", epoch);
    const doc = new Y.Doc();
    for (const update of stored.updates) Y.applyUpdate(doc, update);
    expect(doc.getText("content").toString()).toBe("from the channel");
    const vector = store.stateVector("d1");
    await store.destroyAll();

    const next = makeStore();
    await next.whenReady();
    expect(next.stateVector("d1")).toEqual(vector);
    await next.destroyAll();
  });

  it("stores the marker at the gen its writes left, and a later write clears it", async () => {
    const store = makeStore();
    await store.applyUpdate("d2", typed("two"));
    expect(await store.storeMarker("seq-7")).toBe(true);
    const after = await hostMarker(epoch).get();
    // The host gives the marker back only once the channel's index was rebuilt this opening.
    expect(after.marker === "seq-7" || after.marker === null).toBe(true);
    // A history write moves the gen: a marker read before it can no longer be stored.
    const source = new Y.Doc();
    source.getText("content").insert(0, "more");
    await commands.appendYjsUpdate("d2", Y.encodeStateAsUpdate(source), epoch);
    expect(await commands.setSyncMarker("stale", after.gen, epoch)).toBe(false);
    await store.destroyAll();
  });

  it("opens the real note bridge for cold applies, and merges an outside edit with the update", async () => {
    writeFileSync(join(folder, "three.md"), "");
    const merged: string[] = [];
    const converged: string[] = [];
    const store = new VaultDocStore({
      io: new ChannelGate().wrapIO(bridgeIo(epoch)),
      openBridge: NoteBridge.open,
      resolvePath: (docId) => (docId === "d3" ? "three.md" : null),
      onExternalMerge: (docId) => merged.push(docId),
      onConverged: (docId) => converged.push(docId),
    });
    const source = new Y.Doc();
    source.getText("content").insert(0, "first line\n");
    expect(await store.applyUpdate("d3", Y.encodeStateAsUpdate(source))).toBe("applied");
    expect([readFileSync(join(folder, "three.md"), "utf8"), converged]).toEqual(["first line\n", ["d3"]]);
    // Edited outside while no bridge was open: the file's text is taken in with the update.
    writeFileSync(join(folder, "three.md"), "first line\nadded outside\n");
    const before = Y.encodeStateVector(source);
    source.getText("content").insert(0, "top\n");
    expect(await store.applyUpdate("d3", Y.encodeStateAsUpdate(source, before))).toBe("applied");
    expect(merged).toEqual(["d3"]);
    expect(readFileSync(join(folder, "three.md"), "utf8")).toBe("top\nfirst line\nadded outside\n");
    await store.destroyAll();
  });

  it("a file that already holds the arriving update and a line of its own takes the update once", async () => {
    writeFileSync(join(folder, "both.md"), "");
    const store = new VaultDocStore({
      io: new ChannelGate().wrapIO(bridgeIo(epoch)),
      openBridge: NoteBridge.open,
      resolvePath: (docId) => (docId === "d9" ? "both.md" : null),
    });
    const source = new Y.Doc();
    source.getText("content").insert(0, "first line\n");
    expect(await store.applyUpdate("d9", Y.encodeStateAsUpdate(source))).toBe("applied");
    // The teammate's line reached the file another way, with one added here, as its update arrives.
    writeFileSync(join(folder, "both.md"), "first line\nfrom the teammate\nadded here\n");
    const before = Y.encodeStateVector(source);
    source.getText("content").insert(11, "from the teammate\n");
    expect(await store.applyUpdate("d9", Y.encodeStateAsUpdate(source, before))).toBe("applied");
    expect(readFileSync(join(folder, "both.md"), "utf8")).toBe("first line\nfrom the teammate\nadded here\n");
    const stored = await commands.loadYjsState("d9", epoch);
    const doc = new Y.Doc();
    for (const update of stored.updates) Y.applyUpdate(doc, update);
    expect(doc.getText("content").toString()).toBe("first line\nfrom the teammate\nadded here\n");
    await store.destroyAll();
  });

  it("a file edited outside as a teammate's update arrives keeps both, however their letters fall", async () => {
    writeFileSync(join(folder, "walk.md"), "");
    const store = new VaultDocStore({
      io: new ChannelGate().wrapIO(bridgeIo(epoch)),
      openBridge: NoteBridge.open,
      resolvePath: (docId) => (docId === "d10" ? "walk.md" : null),
    });
    const source = new Y.Doc();
    source.getText("content").insert(0, "A walk.\n");
    expect(await store.applyUpdate("d10", Y.encodeStateAsUpdate(source))).toBe("applied");
    // The teammate's "ok" is found letter by letter in the line added here, yet is not in the file.
    writeFileSync(join(folder, "walk.md"), "A walk.\nBooked the hotel.\n");
    const before = Y.encodeStateVector(source);
    source.getText("content").insert(8, "ok\n");
    expect(await store.applyUpdate("d10", Y.encodeStateAsUpdate(source, before))).toBe("applied");
    const text = readFileSync(join(folder, "walk.md"), "utf8");
    expect(text.split("\n").sort()).toEqual(["", "A walk.", "Booked the hotel.", "ok"]);
    await store.destroyAll();
  });

  // [case, the note's text both started from, the file's text, the teammate's text, the outcome
  // or the outcomes in either order of two sides' differing lines]. The teammate's edits elsewhere
  // keep the file from holding all of the note, so the merge goes through the shared base.
  const sameGap: [string, string, string, string, string | string[]][] = [
    ["a line both added", "a\nb\nc\n", "a\n---\nb\nc\nfile\n", "mate\na\n---\nb\nc\n", "mate\na\n---\nb\nc\nfile\n"],
    ["a blank line both added", "a\nb\nc\n", "a\n\nb\nc\nfile\n", "mate\na\n\nb\nc\n", "mate\na\n\nb\nc\nfile\n"],
    [
      "the teammate's lines among the file's",
      "x\ny\n",
      "x\nA\n- [ ]\nB\ny\nfile\n",
      "mate\nx\nA\nB\ny\n",
      "mate\nx\nA\n- [ ]\nB\ny\nfile\n",
    ],
    ["at two places", "a\nb\n", "a\nL\nb\nM\nfile\n", "mate\na\nL\nb\nM\n", "mate\na\nL\nb\nM\nfile\n"],
    [
      "a line of the teammate's the file lacks",
      "x\ny\n",
      "x\nB\ny\nfile\n",
      "mate\nx\nA\nB\ny\n",
      ["mate\nx\nA\nB\nB\ny\nfile\n", "mate\nx\nB\nA\nB\ny\nfile\n"],
    ],
    [
      "a blank line beside different text",
      "p\nq\n",
      "p\n\nX\nq\nfile\n",
      "mate\np\nY\n\nq\n",
      ["mate\np\nY\n\n\nX\nq\nfile\n", "mate\np\n\nX\nY\n\nq\nfile\n"],
    ],
  ];

  it.each(sameGap)("lines added at one place by the file and a teammate: %s", async (_, base, file, mate, outcome) => {
    const name = `gap${sameGap.findIndex((row) => row[2] === file)}`;
    writeFileSync(join(folder, `${name}.md`), "");
    const store = new VaultDocStore({
      io: new ChannelGate().wrapIO(bridgeIo(epoch)),
      openBridge: NoteBridge.open,
      resolvePath: (docId) => (docId === name ? `${name}.md` : null),
    });
    const source = new Y.Doc();
    source.getText("content").insert(0, base);
    expect(await store.applyUpdate(name, Y.encodeStateAsUpdate(source))).toBe("applied");
    writeFileSync(join(folder, `${name}.md`), file);
    const before = Y.encodeStateVector(source);
    source.transact(() => applyDiff(source.getText("content"), charDiff(base, mate)));
    expect(await store.applyUpdate(name, Y.encodeStateAsUpdate(source, before))).toBe("applied");
    const text = readFileSync(join(folder, `${name}.md`), "utf8");
    expect(typeof outcome === "string" ? [outcome] : outcome).toContain(text);
    // What the channel keeps of the note is the file's text.
    const stored = await commands.loadYjsState(name, epoch);
    const doc = new Y.Doc();
    for (const update of [stored.snapshot ?? new Uint8Array([0, 0]), ...stored.updates]) Y.applyUpdate(doc, update);
    expect(doc.getText("content").toString()).toBe(text);
    await store.destroyAll();
  });

  it("a file that left its path before the write is not made again there; the text goes where the note is now", async () => {
    writeFileSync(join(folder, "four.md"), "four\n");
    const source = new Y.Doc();
    source.getText("content").insert(0, "four\n");
    const places = [
      { path: "four.md", mustStay: true as const },
      { path: "four.md", mustStay: true as const },
      { path: "moved/four.md", mustStay: true as const },
    ];
    const asked: string[] = [];
    const store = new VaultDocStore({
      io: new ChannelGate().wrapIO(bridgeIo(epoch)),
      openBridge: NoteBridge.open,
      resolvePath: (_docId, hint) => {
        const place = places.shift()!;
        asked.push(hint?.left ? `${place.path}, the file having left` : place.path);
        return place;
      },
    });
    expect(await store.applyUpdate("d4", Y.encodeStateAsUpdate(source))).toBe("applied");
    expect(readFileSync(join(folder, "four.md"), "utf8")).toBe("four\n");
    // Renamed on disk in the moment after the store looked: the teammate's edit makes nothing at
    // the old path, and is written where the note is once the store asks again.
    mkdirSync(join(folder, "moved"));
    renameSync(join(folder, "four.md"), join(folder, "moved/four.md"));
    const before = Y.encodeStateVector(source);
    source.getText("content").insert(5, "from a teammate\n");
    expect(await store.applyUpdate("d4", Y.encodeStateAsUpdate(source, before))).toBe("applied");
    expect(asked).toEqual(["four.md", "four.md", "moved/four.md, the file having left"]);
    expect(existsSync(join(folder, "four.md"))).toBe(false);
    expect(readFileSync(join(folder, "moved/four.md"), "utf8")).toBe("four\nfrom a teammate\n");
    await store.destroyAll();
  });

  it("after the gate closes nothing more reaches the channel", async () => {
    const gate = new ChannelGate();
    const store = makeStore(gate);
    await gate.close();
    await expect(store.applyUpdate("d1", typed("late"))).rejects.toThrow(/^vault-mismatch/);
    expect(readFileSync(join(folder, "one.md"), "utf8")).toBe("from the channel");
    await store.destroyAll();
  });
});

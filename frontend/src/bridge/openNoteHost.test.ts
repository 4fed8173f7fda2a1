// @vitest-environment node
// The open-note host, the standard bridge IO, vault scopes and the notices, with the fake host as
// the page's transport: which note is current after racing opens, what a closing channel does to
// its note, and the notices a failing save shows.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { FakeHost } from "../native/testing/fakeHost";
import { onIngestRefused, onTypedRange, reportAcked, onAcked } from "./bridgeListeners";
import { currentNotices, dismissNotice, notify } from "./notices";
import { OpenNoteHost } from "./openNoteHost";
import { forgetVaultSaves, onSaveCountsChange, reportSaveFailed, stuckSaveCount } from "./saveNotices";
import { isBusyPhase, vaultScopes, VaultScopes } from "./vaultScopes";

let host: FakeHost;
let uninstall: () => void;
const quick = { config: { egestDebounceMs: 5, ingestDebounceMs: 5, egestRetryBaseMs: 5, egestRetryMaxMs: 5 } };

// The frame of `load_yjs_state`: no snapshot, the updates, then the replica's state.
function frame(updates: Uint8Array[], replica?: Uint8Array): Uint8Array {
  const sized = (bytes: Uint8Array) => [...new Uint8Array(new Uint32Array([bytes.length]).buffer), ...bytes];
  const tail = replica === undefined ? [] : sized(replica);
  return new Uint8Array([
    0,
    0,
    0,
    0,
    0,
    ...new Uint8Array(new Uint32Array([updates.length]).buffer),
    ...updates.flatMap(sized),
    ...tail,
  ]);
}

beforeEach(() => {
  host = new FakeHost({ epoch: 3, notes: { "a.md": "alpha\n", "b.md": "beta\n" } });
  host.answerEmptyStore();
  uninstall = host.install();
  vaultScopes.begin({ vaultPath: host.vault, vaultEpoch: 3 });
});

afterEach(() => {
  vaultScopes.end();
  forgetVaultSaves("screen");
  for (const n of currentNotices()) dismissNotice(n.id);
  uninstall();
});

describe("the open-note host", () => {
  it("ends with the last note asked for when opens overlap; the other is flushed and destroyed", async () => {
    const notes = new OpenNoteHost(undefined, quick);
    const a = notes.openNote("a.md", "doc-a");
    const b = notes.openNote("b.md", "doc-b");
    const [bridgeA, bridgeB] = await Promise.all([a, b]);
    expect(notes.currentPath()).toBe("b.md");
    expect(notes.currentBridge()).toBe(bridgeB);
    expect(bridgeA.isDestroyed).toBe(true);
    // The same note again is the same bridge.
    expect(await notes.openNote("b.md", "doc-b")).toBe(bridgeB);
  });

  it("opens a note with the state read ahead for it, and reads nothing ahead while a note is being closed", async () => {
    // Counted by its history: a read ahead asks the disk replica beside it.
    let loads = 0;
    host.answer("load_yjs_state", (args) => (args.parts !== "replica" && loads++, new Uint8Array(9)));
    const notes = new OpenNoteHost(undefined, quick);
    notes.readAhead("a.md", "doc-a");
    await vi.waitFor(() => expect(loads).toBe(1));
    // Asked again for that note (the click, then the store naming it): the first read stands.
    notes.readAhead("a.md", "doc-a");
    expect((await notes.openNote("a.md", "doc-a")).serialize()).toBe("alpha\n");
    expect(loads).toBe(1);
    // Read ahead for another document: the opening reads its own.
    notes.readAhead("b.md", "doc-b");
    await notes.openNote("b.md", "doc-c");
    expect(loads).toBe(3);
    // While the note on screen is being retired, its history may still be on its way to the store.
    const closing = notes.closeCurrent();
    notes.readAhead("b.md", "doc-c");
    await closing;
    expect(loads).toBe(3);
    await notes.openNote("b.md", "doc-c");
    expect(loads).toBe(4);
  });

  it("applies a note's history read ahead while its disk replica is on its way, and opens once the replica is in", async () => {
    const stored = new Y.Doc();
    stored.getText("content").insert(0, "alpha\n");
    const update = Y.encodeStateAsUpdate(stored);
    let sendReplica = () => {};
    const asked: unknown[] = [];
    host.answer("load_yjs_state", (args) => {
      asked.push(args.parts);
      if (args.parts === "history") return frame([update]);
      if (args.parts === "replica") return new Promise((done) => (sendReplica = () => done(frame([], update))));
      return frame([update], update);
    });
    const notes = new OpenNoteHost(undefined, quick);
    notes.readAhead("a.md", "doc-a");
    let opened = false;
    const opening = notes.openNote("a.md", "doc-a").then((bridge) => ((opened = true), bridge));
    await vi.waitFor(() => expect(asked).toEqual(["history", "replica"]));
    await new Promise((wait) => setTimeout(wait, 50));
    expect(opened).toBe(false);
    sendReplica();
    const bridge = await opening;
    expect(bridge.diskReplicaRestored).toBe(true);
    expect(bridge.serialize()).toBe("alpha\n");
    expect(asked).toEqual(["history", "replica"]);
  });

  it("reads a note's state again in one read when its replica, read apart, is ahead of its history", async () => {
    const stored = new Y.Doc();
    stored.getText("content").insert(0, "alpha\n");
    const history = Y.encodeStateAsUpdate(stored);
    const before = Y.encodeStateVector(stored);
    stored.getText("content").insert(6, "remote\n");
    const remote = Y.encodeStateAsUpdate(stored, before);
    const replica = Y.encodeStateAsUpdate(stored);
    // A write between the two reads (a restore from the channel): the history read before it, the replica after.
    const asked: unknown[] = [];
    host.answer("load_yjs_state", (args) => {
      asked.push(args.parts);
      if (args.parts === "history") return frame([history]);
      if (args.parts === "replica") return frame([], replica);
      return frame([history, remote], replica);
    });
    host.notes.set("a.md", "alpha\nremote\n");
    const notes = new OpenNoteHost(undefined, quick);
    notes.readAhead("a.md", "doc-a");
    const bridge = await notes.openNote("a.md", "doc-a");
    await vi.waitFor(() => expect(bridge.serialize()).toBe("alpha\nremote\n"));
    // The same change arriving from sync is already there.
    bridge.applyRemote(remote);
    await notes.closeCurrent();
    expect(bridge.serialize()).toBe("alpha\nremote\n");
    expect(host.notes.get("a.md")).toBe("alpha\nremote\n");
    expect(bridge.diskReplicaRestored).toBe(true);
    expect(asked).toEqual(["history", "replica", undefined]);
  });

  it("reads a note's file beside its state at its first opening, and takes a change made after that read", async () => {
    const reads = () => host.names().filter((n) => n === "read_note").length;
    const notes = new OpenNoteHost(undefined, quick);
    notes.readAhead("a.md", "doc-a");
    await vi.waitFor(() => expect(reads()).toBe(1));
    // The file changes after the read ahead and before the opening: seeded from the read, the
    // note then takes the change from the file.
    host.notes.set("a.md", "alpha\nlater\n");
    const bridge = await notes.openNote("a.md", "doc-a");
    expect(bridge.serialize()).toBe("alpha\n");
    await vi.waitFor(() => expect(bridge.serialize()).toBe("alpha\nlater\n"), { timeout: 10_000 });
    await notes.closeCurrent();
    expect(host.notes.get("a.md")).toBe("alpha\nlater\n");
    // Opened here before, a note has its history in the store: its file is not read ahead again.
    const before = reads();
    notes.readAhead("a.md", "doc-a");
    await notes.openNote("a.md", "doc-a");
    expect(reads() - before).toBeLessThanOrEqual(1);
    // A read ahead that failed is asked again at the opening.
    host.notes.delete("b.md");
    notes.readAhead("b.md", "doc-b");
    await vi.waitFor(() => expect(reads()).toBeGreaterThan(before + 1));
    host.notes.set("b.md", "beta\n");
    expect((await notes.openNote("b.md", "doc-b")).serialize()).toBe("beta\n");
  });

  it("reads no file ahead for a note whose history is stored: only one with none is seeded from it", async () => {
    const stored = new Y.Doc();
    stored.getText("content").insert(0, "gamma\n");
    const update = Y.encodeStateAsUpdate(stored);
    let histories = 0;
    host.answer("load_yjs_state", (args) => {
      if (args.docId !== "doc-g") return new Uint8Array(9);
      if (args.parts === "history") histories++;
      return args.parts === "history" ? frame([update]) : frame([], update);
    });
    host.notes.set("g.md", "gamma\n");
    const fileReads = () =>
      host.calls.filter((c) => c.name === "read_note" && (c.body as { path?: unknown } | undefined)?.path === "g.md")
        .length;
    const notes = new OpenNoteHost(undefined, quick);
    notes.readAhead("g.md", "doc-g");
    await vi.waitFor(() => expect(histories).toBe(1));
    await new Promise((wait) => setTimeout(wait, 20));
    expect(fileReads()).toBe(0);
    const bridge = await notes.openNote("g.md", "doc-g");
    expect(bridge.serialize()).toBe("gamma\n");
    expect(bridge.diskReplicaRestored).toBe(true);
  });

  it("writes a note's last edit when it is closed, and merges an outside change of the note on screen", async () => {
    const notes = new OpenNoteHost(undefined, quick);
    const bridge = await notes.openNote("a.md", "doc-a");
    host.notes.set("a.md", "alpha\noutside\n");
    notes.handleFileChanged("b.md");
    notes.handleFileChanged("a.md");
    await vi.waitFor(() => expect(bridge.serialize()).toBe("alpha\noutside\n"), { timeout: 10_000 });
    bridge.edit((t) => t.insert(0, "typed "));
    await notes.closeCurrent();
    expect(host.notes.get("a.md")).toBe("typed alpha\noutside\n");
    expect(bridge.isDestroyed).toBe(true);
    expect(notes.currentBridge()).toBeNull();
  });

  it("writes a history ahead of its file when the note is closed before its opening's merge, at once or mid-opening", async () => {
    // The history holds words the file never got (the note was renamed before they were saved).
    const stored = new Y.Doc();
    stored.getText("content").insert(0, "alpha\n");
    const replica = Y.encodeStateAsUpdate(stored);
    stored.getText("content").insert(6, "typed\n");
    const history = Y.encodeStateAsUpdate(stored);
    host.answer("load_yjs_state", () => frame([history], replica));
    const slowMerge = { config: { ...quick.config, ingestDebounceMs: 60_000 } };
    for (const close of [
      (notes: OpenNoteHost) => notes.openNote("a.md", "doc-a").then(() => notes.closeCurrent()),
      (notes: OpenNoteHost) => Promise.all([notes.openNote("a.md", "doc-a"), notes.openNote("b.md", "doc-b")]),
    ]) {
      host.notes.set("a.md", "alpha\n");
      await close(new OpenNoteHost(undefined, slowMerge));
      expect(host.notes.get("a.md")).toBe("alpha\ntyped\n");
    }
  });

  it("retires the note on screen when its channel's scope closes", async () => {
    const notes = new OpenNoteHost(undefined, quick);
    const bridge = await notes.openNote("a.md", "doc-a");
    bridge.edit((t) => t.insert(0, "last words "));
    vaultScopes.end();
    await vi.waitFor(() => expect(bridge.isDestroyed).toBe(true), { timeout: 10_000 });
    expect(host.notes.get("a.md")).toBe("last words alpha\n");
  });

  it("leaves on the channel's scope no watch of a note it closed, which would keep its bridge for the channel's life", async () => {
    const signal = vaultScopes.current()!.signal;
    const watching = new Set<unknown>();
    const add = signal.addEventListener.bind(signal);
    const remove = signal.removeEventListener.bind(signal);
    vi.spyOn(signal, "addEventListener").mockImplementation((type, listener, options) => {
      watching.add(listener);
      add(type, listener, options);
    });
    vi.spyOn(signal, "removeEventListener").mockImplementation((type, listener, options) => {
      watching.delete(listener);
      remove(type, listener, options);
    });
    const notes = new OpenNoteHost(undefined, quick);
    for (const [path, docId] of [
      ["a.md", "doc-a"],
      ["b.md", "doc-b"],
      ["a.md", "doc-a"],
    ])
      await notes.openNote(path, docId);
    expect(watching.size).toBe(1);
    await notes.closeCurrent();
    expect(watching.size).toBe(0);
    // The watch of the note on screen still retires it with its channel.
    const bridge = await notes.openNote("b.md", "doc-b");
    vaultScopes.end();
    await vi.waitFor(() => expect(bridge.isDestroyed).toBe(true), { timeout: 10_000 });
  });

  it("stops quietly when the channel was opened again: no notice, no retry", async () => {
    const notes = new OpenNoteHost(undefined, quick);
    const bridge = await notes.openNote("a.md", "doc-a");
    host.epoch = 4;
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.edit((t) => t.insert(0, "x"));
    await bridge.flushEgest();
    await new Promise((r) => setTimeout(r, 30));
    expect(host.names().filter((n) => n === "write_note")).toHaveLength(1);
    expect(currentNotices()).toEqual([]);
    expect(bridge.pendingWriteFailures).toBe(0);
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
    bridge.destroy();
  });
});

describe("save notices", () => {
  it("shows one notice for five failures and gives way to Saved on recovery", async () => {
    const notes = new OpenNoteHost(undefined, quick);
    host.notes.set("dir/a.md", "text");
    const opened = await notes.openNote("dir/a.md", "doc-a");
    host.refuse("write_note", "disk full");
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    opened.edit((t) => t.insert(0, "x"));
    await vi.waitFor(() => expect(opened.pendingWriteFailures).toBeGreaterThanOrEqual(5), { timeout: 10_000 });
    expect(currentNotices().map((n) => [n.text, n.tone, n.ttl])).toEqual([
      ['Couldn\'t save "a.md" to disk: disk full. Your text is kept and the save will be retried.', "error", 0],
    ]);
    expect(stuckSaveCount()).toBe(1);
    host.answer("write_note", () => "written");
    await vi.waitFor(() => expect(opened.pendingWriteFailures).toBe(0), { timeout: 10_000 });
    expect(currentNotices().map((n) => [n.text, n.tone])).toEqual([['Saved "a.md"', "success"]]);
    expect(stuckSaveCount()).toBe(0);
    vi.restoreAllMocks();
    await notes.closeCurrent();
  });

  it.each([
    ["a short reason stays whole", "no space", "no space"],
    ["a reason over 160 characters is cut to 157 and …", "r".repeat(161), "r".repeat(157) + "…"],
    ["an error's message is the reason", new Error("denied"), "denied"],
  ])("%s", (_name, error, reason) => {
    reportSaveFailed("n.md", error, 1);
    expect(currentNotices().at(-1)?.text).toBe(
      `Couldn't save "n.md" to disk: ${reason}. Your text is kept and the save will be retried.`,
    );
    forgetVaultSaves("screen");
  });

  it("counts attempts per channel and note, never down, and tells the count listeners", () => {
    const told = vi.fn();
    const off = onSaveCountsChange(told);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    reportSaveFailed("n.md", "x", 2, "/other");
    reportSaveFailed("n.md", "x", 1, "/other");
    reportSaveFailed("n.md", "x", 3, "screen");
    expect(stuckSaveCount()).toBe(2);
    expect(told).toHaveBeenCalledTimes(2);
    expect(warn).toHaveBeenCalledWith("[bridge] save still failing for \u2068n.md\u2069 (attempt 2)");
    forgetVaultSaves("/other");
    expect(stuckSaveCount()).toBe(1);
    expect(currentNotices()).toHaveLength(1);
    off();
    warn.mockRestore();
  });
});

describe("notices", () => {
  it("keeps the four newest, with the default tone and the default and sticky lifetimes", () => {
    const ids = ["one", "two", "three", "four", "five"].map((t) => notify(t));
    expect(currentNotices().map((n) => n.text)).toEqual(["two", "three", "four", "five"]);
    expect(currentNotices()[0]).toMatchObject({ ttl: 4200, tone: "success" });
    const sticky = notify("stays", "accent", { sticky: true });
    expect(currentNotices().at(-1)).toMatchObject({ id: sticky, ttl: 0, tone: "accent" });
    dismissNotice(ids[0]);
    expect(currentNotices()).toHaveLength(4);
  });
});

describe("listeners and scope keys", () => {
  it("tells refusals and typed ranges under the channel's scope key", async () => {
    const refusals: unknown[] = [];
    const ranges: unknown[] = [];
    const offRefusal = onIngestRefused((...args) => refusals.push(args));
    const offRange = onTypedRange((...args) => ranges.push(args));
    const notes = new OpenNoteHost(undefined, quick);
    const bridge = await notes.openNote("a.md", "doc-a");
    bridge.editorInput("cm", true);
    bridge.doc.transact(() => bridge.doc.getText("content").insert(0, "abc"), "cm");
    // The seeded "alpha\n" took clocks 0-5 of this client.
    expect(ranges).toEqual([["screen:3", "doc-a", bridge.doc.clientID, 6, 9]]);
    host.notes.set("a.md", "");
    vi.spyOn(console, "error").mockImplementation(() => {});
    await bridge.ingestNow();
    expect(refusals).toEqual([["screen:3", "a.md"]]);
    vi.restoreAllMocks();
    offRefusal();
    offRange();
    await notes.closeCurrent();
  });

  it("decodes acknowledgements and drops a vector that cannot be read", () => {
    const told: unknown[] = [];
    const off = onAcked((vault, doc, clocks) => told.push([vault, doc, [...clocks]]));
    reportAcked("v", "d", new Uint8Array([1, 7, 5]));
    reportAcked("v", "d", new Uint8Array([9]));
    expect(told).toEqual([["v", "d", [[7, 5]]]]);
    off();
  });
});

describe("vault scopes", () => {
  it("begin, open, ensure, close and end keep the live set, the generation and the signals", () => {
    const scopes = new VaultScopes();
    const a = scopes.begin({ vaultPath: "/a", vaultEpoch: 1 });
    const bg = scopes.open({ vaultPath: "/b", vaultEpoch: 2, orgId: "org" });
    expect([scopes.current(), scopes.live(), scopes.generation]).toEqual([a, [a, bg], 2]);
    expect(scopes.ensure({ vaultPath: "/a", vaultEpoch: 1 })).toBe(a);
    const a2 = scopes.ensure({ vaultPath: "/a", vaultEpoch: 5 });
    expect(a.signal.aborted && !a.isCurrent() && a2.isCurrent()).toBe(true);
    expect(scopes.currentEpoch()).toBe(5);
    scopes.close(bg);
    scopes.close(bg);
    expect([bg.signal.aborted, scopes.live(), scopes.isCurrent(null), scopes.isCurrent(bg)]).toEqual([
      true,
      [a2],
      true,
      false,
    ]);
    scopes.end();
    expect([scopes.current(), scopes.currentEpoch(), scopes.generation]).toEqual([null, null, 6]);
    expect(["registering", "uploading", "downloading", "idle"].map(isBusyPhase)).toEqual([true, true, true, false]);
  });
});

// @vitest-environment node
// Writing the document to its file: the debounce, the hash guard and its merge, back-off after
// failures, the empty-document guard, the final flush ahead of a missing history entry, and the
// two replica phases around each write. Fake timers; the in-memory IO hashes at once.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { NoteBridge } from "./noteBridge";
import { memoryIo, syncSha256, type MemoryIo } from "./testing/memoryIo";

const PATH = "a.md";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

async function open(io: MemoryIo, text: string, more: Partial<Parameters<typeof NoteBridge.open>[1]> = {}) {
  io.files.set(PATH, text);
  return NoteBridge.open(io, { docId: "d", path: PATH, ingestOnOpen: false, ...more });
}

const typeAt = (b: NoteBridge, s: string) => b.edit((t) => t.insert(t.length, s));

function textOf(state: Uint8Array): string {
  const doc = new Y.Doc();
  Y.applyUpdate(doc, state);
  return doc.getText("content").toString();
}

describe("writing the file", () => {
  it("writes once, 300 ms after the last of keystrokes 100 ms apart", async () => {
    const io = memoryIo();
    const writes: string[] = [];
    const write = io.writeFileAtomic;
    io.writeFileAtomic = (path, text, hash, durable) => {
      writes.push(text);
      return write(path, text, hash, durable);
    };
    const bridge = await open(io, "");
    for (let i = 0; i < 20; i += 1) {
      typeAt(bridge, "k");
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(199);
    expect(writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(writes).toEqual(["k".repeat(20)]), { timeout: 10_000 });
    await bridge.whenPersisted();
    // Phase one before the write, phase two after it.
    const phases = io.calls.filter((c) => c.startsWith("saveDiskReplica"));
    expect(phases.slice(-2)).toEqual(["saveDiskReplicaPending", "saveDiskReplica"]);
    expect(io.doc("d").pending).toBeNull();
    bridge.destroy();
  });

  it("gives up after meeting a changed file three times in a row, and retries after 1 s", async () => {
    const io = memoryIo();
    const bridge = await open(io, "base\n");
    let n = 0;
    const write = io.writeFileAtomic;
    // Someone else changes the file just before each write.
    io.writeFileAtomic = (path, text, hash, durable) => {
      n += 1;
      if (n <= 3) io.files.set(PATH, `base\noutside ${n}\n`);
      return write(path, text, hash, durable);
    };
    typeAt(bridge, "mine\n");
    await bridge.flushEgest();
    await vi.advanceTimersByTimeAsync(0);
    expect(io.reports.map((r) => r.message)).toContain(
      "the file changed on disk during 3 saves in a row; the text is kept and the save will be retried",
    );
    expect(bridge.conflictsSeen).toBe(3);
    expect(bridge.pendingWriteFailures).toBe(1);
    await vi.advanceTimersByTimeAsync(999);
    expect(n).toBe(3);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(io.files.get(PATH)).toBe(bridge.serialize()), { timeout: 10_000 });
    // Every outside line and the note's own are kept.
    for (const line of ["base", "mine", "outside 3"]) expect(bridge.serialize()).toContain(line);
    bridge.destroy();
  });

  it("backs off 1, 2, 4, 8, 16 and then 30 s, and one success resets the count", async () => {
    const io = memoryIo();
    const times: number[] = [];
    const recovered = vi.fn();
    let failing = true;
    const write = io.writeFileAtomic;
    io.writeFileAtomic = async (path, text, hash, durable) => {
      times.push(Date.now());
      if (failing) throw new Error("disk full");
      return write(path, text, hash, durable);
    };
    io.onWriteRecovered = recovered;
    const bridge = await open(io, "");
    typeAt(bridge, "x");
    await vi.advanceTimersByTimeAsync(300);
    for (let i = 0; i < 6; i += 1) await vi.advanceTimersByTimeAsync(30_000);
    const gaps = times.slice(1, 8).map((t, i) => t - times[i]);
    expect(gaps).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    failing = false;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(bridge.pendingWriteFailures).toBe(0);
    expect(recovered).toHaveBeenCalledWith(PATH);
    expect(io.files.get(PATH)).toBe("x");
    bridge.destroy();
  });

  it.each([
    ["no channel is open", "no channel is open"],
    ["a vault-mismatch", "vault-mismatch: caller pinned channel epoch 3, but epoch 4 is open"],
  ])("stops quietly when the write is refused with %s: no failure is shown and none retried", async (_, refusal) => {
    const io = memoryIo();
    const failed = vi.fn();
    let writes = 0;
    io.writeFileAtomic = async () => {
      writes += 1;
      throw new Error(refusal);
    };
    io.onWriteFailed = failed;
    const bridge = await open(io, "");
    typeAt(bridge, "x");
    await vi.advanceTimersByTimeAsync(300);
    await vi.advanceTimersByTimeAsync(60_000);
    expect([writes, failed.mock.calls.length, io.reports.length, bridge.pendingWriteFailures]).toEqual([1, 0, 0, 0]);
    bridge.destroy();
  });

  it("writes through even when the file already holds the text", async () => {
    const io = memoryIo();
    const bridge = await open(io, "same");
    let writes = 0;
    const write = io.writeFileAtomic;
    io.writeFileAtomic = (...args) => {
      writes += 1;
      return write(...args);
    };
    expect(await bridge.writeThrough()).toBe(true);
    expect(writes).toBe(1);
    bridge.destroy();
  });

  it("never writes an empty document that never had text over a file that gained some", async () => {
    const io = memoryIo();
    const bridge = await open(io, "");
    io.files.set(PATH, "written elsewhere");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await bridge.writeThrough();
    expect(io.files.get(PATH)).toBe("written elsewhere");
    expect(warn).toHaveBeenCalledWith("[bridge] refusing to egest empty over non-empty file: \u2068a.md\u2069 (doc d)");
    warn.mockRestore();
    bridge.destroy();
  });

  it("on a final flush writes the file although an edit missed the history, and says so", async () => {
    const io = memoryIo();
    io.persistence.appendUpdate = async () => {
      throw new Error("store gone");
    };
    io.persistence.saveSnapshot = async () => {
      throw new Error("store gone");
    };
    const failed = vi.fn();
    io.onWriteFailed = failed;
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = await open(io, "");
    typeAt(bridge, "keep me");
    await bridge.flushEgest({ final: true });
    expect(io.files.get(PATH)).toBe("keep me");
    expect(io.reports.map((r) => r.tag)).toContain("egest:history");
    expect(failed).toHaveBeenCalledWith(PATH, expect.any(Error), 1);
    expect(errors).toHaveBeenCalledWith(
      "[bridge] wrote \u2068a.md\u2069 ahead of its history (doc d): an edit could not be saved to the history, so the file was written anyway to keep the text",
    );
    errors.mockRestore();
    bridge.destroy();
  });
});

describe("the two replica phases", () => {
  it("each hold what the file holds after the write, also when an outside change was merged between writes", async () => {
    const io = memoryIo();
    const pending: string[] = [];
    const savePending = io.persistence.saveDiskReplicaPending!;
    io.persistence.saveDiskReplicaPending = (docId, state, hash, durable) => {
      pending.push(textOf(state));
      return savePending.call(io.persistence, docId, state, hash, durable);
    };
    const bridge = await open(io, "one\n");
    typeAt(bridge, "two\n");
    await bridge.flushEgest();
    io.files.set(PATH, "zero\none\ntwo\n");
    await bridge.ingestNow();
    typeAt(bridge, "three\n");
    await bridge.flushEgest();
    await bridge.whenPersisted();
    expect(pending).toEqual(["one\ntwo\n", "zero\none\ntwo\nthree\n"]);
    expect(textOf(io.doc("d").replica!)).toBe("zero\none\ntwo\nthree\n");
    expect(io.files.get(PATH)).toBe("zero\none\ntwo\nthree\n");
    bridge.destroy();
  });

  it("stay the size of the note's state across saves that replace its text", async () => {
    const io = memoryIo();
    const pendingSizes: number[] = [];
    const savePending = io.persistence.saveDiskReplicaPending!;
    io.persistence.saveDiskReplicaPending = (docId, state, hash, durable) => {
      pendingSizes.push(state.length);
      return savePending.call(io.persistence, docId, state, hash, durable);
    };
    const bridge = await open(io, "");
    const rounds: { stored: number; fresh: number }[] = [];
    for (let round = 0; round < 5; round++) {
      bridge.edit((t) => {
        if (t.length) t.delete(0, t.length);
        t.insert(0, String(round).repeat(100_000));
      });
      await bridge.flushEgest();
      await bridge.whenPersisted();
      const replica = io.doc("d").replica!;
      const fresh = new Y.Doc();
      Y.applyUpdate(fresh, replica);
      rounds.push({ stored: replica.length, fresh: Y.encodeStateAsUpdate(fresh).length });
    }
    bridge.destroy();
    expect(textOf(io.doc("d").replica!)).toBe("4".repeat(100_000));
    const last = rounds.at(-1)!;
    expect(last.stored).toBeLessThan(2 * last.fresh);
    // The pending state holds the replica and one write's update: it holds the text a write
    // replaced, but not every text replaced before it.
    expect(pendingSizes).toHaveLength(5);
    expect(pendingSizes.at(-1)!).toBeLessThan(1.5 * pendingSizes[1]!);
  });
});

describe("a write cut between its two replica phases", () => {
  it("is recognised at the next opening by the file's hash", async () => {
    const io = memoryIo();
    const bridge = await open(io, "one\n");
    io.persistence.saveDiskReplica = () => new Promise(() => {});
    typeAt(bridge, "two\n");
    await bridge.flushEgest();
    expect(io.files.get(PATH)).toBe("one\ntwo\n");
    // The page stops here: the pending pair is stored, the confirmation never arrives.
    expect(io.doc("d").pending?.fileHash).toBe(syncSha256("one\ntwo\n"));
    bridge.destroy();

    const next = memoryIo();
    next.files.set(PATH, "one\ntwo\n");
    next.docs.set("d", io.doc("d"));
    const reopened = await NoteBridge.open(next, { docId: "d", path: PATH });
    expect(reopened.diskReplicaText).toBe("one\ntwo\n");
    expect(await reopened.ingestNow()).toBe(false);
    expect(reopened.serialize()).toBe("one\ntwo\n");
    await reopened.whenPersisted();
    expect(next.doc("d").pending).toBeNull();
    reopened.destroy();
  });

  it("takes the confirmed replica when the write never reached the file, and merges the file", async () => {
    const io = memoryIo();
    const bridge = await open(io, "one\n");
    io.writeFileAtomic = () => new Promise(() => {});
    typeAt(bridge, "two\n");
    void bridge.flushEgest();
    await vi.waitFor(() => expect(io.doc("d").pending).not.toBeNull(), { timeout: 10_000 });
    bridge.destroy();
    io.files.set(PATH, "one\noutside\n");
    const reopened = await NoteBridge.open(memoryIoOver(io), { docId: "d", path: PATH });
    expect(reopened.diskReplicaText).toBe("one\n");
    await reopened.ingestNow();
    expect(reopened.serialize()).toBe("one\ntwo\noutside\n");
    reopened.destroy();
  });
});

/** A fresh IO over the files and store of an earlier one (a new page over the same disk). */
function memoryIoOver(old: MemoryIo): MemoryIo {
  const io = memoryIo();
  for (const [k, v] of old.files) io.files.set(k, v);
  for (const [k, v] of old.docs) io.docs.set(k, v);
  return io;
}

describe("the page going away", () => {
  it("sends the updates the store has not confirmed, once, and the reopened note holds every key and writes the file", async () => {
    const io = memoryIo();
    const bridge = await open(io, "one\n");
    await bridge.whenPersisted();
    // The store takes the appends and never answers them, as a page does in its last moment.
    const waiting: Uint8Array[] = [];
    io.persistence.appendUpdate = (_docId, update) => (waiting.push(update), new Promise(() => {}));
    const sent: Uint8Array[] = [];
    io.persistence.appendUpdateOnUnload = (docId, update) => (
      io.doc(docId).updates.push(update),
      sent.push(update),
      true
    );
    typeAt(bridge, "t");
    typeAt(bridge, "wo\n");
    expect(bridge.saveOnUnload()).toBe(true);
    expect(bridge.saveOnUnload()).toBe(true);
    expect(sent).toHaveLength(1);
    expect(io.files.get(PATH)).toBe("one\n");
    bridge.destroy();

    const next = memoryIoOver(io);
    const reopened = await NoteBridge.open(next, { docId: "d", path: PATH });
    expect(reopened.serialize()).toBe("one\ntwo\n");
    await reopened.ingestNow();
    await vi.advanceTimersByTimeAsync(300);
    await reopened.flushEgest();
    expect(reopened.serialize()).toBe("one\ntwo\n");
    expect(next.files.get(PATH)).toBe("one\ntwo\n");
    reopened.destroy();
  });

  it("answers false when the updates could not be sent, so that the page can ask before leaving", async () => {
    const io = memoryIo();
    const bridge = await open(io, "one\n");
    io.persistence.appendUpdate = () => new Promise(() => {});
    io.persistence.appendUpdateOnUnload = () => false;
    expect(bridge.saveOnUnload()).toBe(true);
    typeAt(bridge, "two\n");
    expect(bridge.saveOnUnload()).toBe(false);
    bridge.destroy();
  });
});

describe("a file gone from its path", () => {
  // The file is deleted on disk after the opening; writes with mustExist make nothing.
  async function openLeft(keep: (text: string) => Promise<void>) {
    const io = memoryIo();
    io.writeFileAtomic = async (path, text, _hash, _durable, mustExist) => {
      if (mustExist && !io.files.has(path)) return "gone";
      io.files.set(path, text);
      return "written";
    };
    const bridge = await open(io, "base\n", { fileMustStay: true, keepLeftText: keep });
    io.files.delete(PATH);
    return { io, bridge };
  }

  it("keeps typed text after the wait for a move, later text at most every 15 s, and all of it on the final flush", async () => {
    const kept: string[] = [];
    const { io, bridge } = await openLeft(async (text) => void kept.push(text));
    typeAt(bridge, "lastwords\n");
    await vi.advanceTimersByTimeAsync(300);
    expect(bridge.fileLeft()).toBe(true);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(kept).toEqual([]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(kept).toEqual(["base\nlastwords\n"]);

    typeAt(bridge, "after\n");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(kept).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(kept.at(-1)).toBe("base\nlastwords\nafter\n");

    typeAt(bridge, "closing\n");
    await bridge.flushEgest({ final: true });
    expect(kept.at(-1)).toBe("base\nlastwords\nafter\nclosing\n");
    expect(kept).toHaveLength(3);
    expect(io.files.has(PATH)).toBe(false);
    bridge.destroy();
  });

  it("merges nothing, and reports no failure, for a change told of a file gone by the merge, as the note closes or while it stays open; a file there that cannot be read is reported either way", async () => {
    for (const [closing, there] of [
      [true, false],
      [false, false],
      [false, true],
      [true, true],
    ]) {
      const { io, bridge } = await openLeft(async () => {});
      io.fileExists = async () => there;
      const info = vi.spyOn(console, "info").mockImplementation(() => {});
      // The watcher tells of the change (the rename); the merge runs on its timer, or as the note closes.
      bridge.ingest();
      if (closing) await bridge.flushEgest({ final: true });
      else await vi.advanceTimersByTimeAsync(1_000);
      expect(io.reports.map((r) => r.tag)).toEqual(there ? ["ingest:readFile"] : []);
      expect(bridge.doc.getText("content").toString()).toBe("base\n");
      info.mockRestore();
      bridge.destroy();
    }
  });

  it("keeps nothing when the text is what the file held", async () => {
    const kept: string[] = [];
    const { bridge } = await openLeft(async (text) => void kept.push(text));
    await bridge.writeThrough();
    await vi.advanceTimersByTimeAsync(20_000);
    await bridge.flushEgest({ final: true });
    expect(kept).toEqual([]);
    bridge.destroy();
  });

  it("reports a keep that fails as a failed write and tries again", async () => {
    let fail = true;
    const kept: string[] = [];
    const { io, bridge } = await openLeft(async (text) => {
      if (fail) throw new Error("disk full");
      kept.push(text);
    });
    typeAt(bridge, "lastwords\n");
    await vi.advanceTimersByTimeAsync(4_300);
    expect(io.reports.map((r) => r.message)).toContain("disk full");
    expect(bridge.pendingWriteFailures).toBe(1);
    fail = false;
    await vi.advanceTimersByTimeAsync(1_000);
    expect(kept).toEqual(["base\nlastwords\n"]);
    expect(bridge.pendingWriteFailures).toBe(0);
    bridge.destroy();
  });
});

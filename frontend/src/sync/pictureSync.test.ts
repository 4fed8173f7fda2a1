// @vitest-environment node
// Picture sync's limits and holds over an in-memory disk and server: the size cap, copies held
// when the record looks lost, the storage hold, refused contents and refused moves.
import { createHash } from "node:crypto";
import { describe, expect, it, vi } from "vitest";
import { DEFAULT_FILE_TYPES } from "../native/fileTypes";
import type { PictureWriteAnswer } from "../server/serverClient";
import { PictureSync } from "./pictureSync";
import type { PictureSyncDeps } from "./pictureSyncDeps";
import { computerLabel } from "./pictureSyncDownloads";
import { PICTURE_CAP_BYTES } from "./pictureSyncUploads";
import type { PictureSyncRecord } from "./pictureSyncRecord";

// Hashed once per array: the 20 MB files are hashed once, not on every pass.
const hashes = new WeakMap<Uint8Array, string>();
const sha = (bytes: Uint8Array) => {
  if (!hashes.has(bytes)) hashes.set(bytes, createHash("sha256").update(bytes).digest("hex"));
  return hashes.get(bytes)!;
};
const bytesOf = (text: string) => new TextEncoder().encode(text);

/** A disk and a server in memory; `answers` replaces the server's answer to a write kind. */
function world(answers: Partial<Record<"upload" | "move" | "replace", PictureWriteAnswer>> = {}) {
  const disk = new Map<string, Uint8Array>();
  const server = new Map<string, { path: string; bytes: Uint8Array }>();
  let record: PictureSyncRecord = { version: 1, pictures: {} };
  const calls: string[] = [];
  const told: unknown[] = [];
  let next = 0;
  const picture = (id: string) => ({ id, path: server.get(id)!.path, sha256: sha(server.get(id)!.bytes) });
  const deps: PictureSyncDeps = {
    isCurrent: () => true,
    listServer: async () =>
      [...server].map(([id, p]) => {
        const folderId = p.path.includes("/") ? p.path.slice(0, p.path.lastIndexOf("/")) : null;
        return { id, path: p.path, sha256: sha(p.bytes), size: p.bytes.length, folderId };
      }),
    census: async () => ({
      pictures: [...disk].map(([path, b]) => ({ path, size: b.length, mtimeMs: 1, sha256: sha(b) })),
      tooBig: [],
    }),
    readLocal: async (path) => disk.get(path)!,
    readLocalMany: async (paths) => paths.map((path) => disk.get(path) ?? "not there"),
    writeLocal: async (path, bytes) => (disk.set(path, bytes), "written"),
    trashLocal: async (path) => disk.delete(path),
    moveLocal: async (from, to) => {
      calls.push(`moveLocal ${from} → ${to}`);
      disk.set(to, disk.get(from)!);
      return disk.delete(from);
    },
    upload: async (folder, name, bytes) => {
      calls.push(`upload ${name} ${bytes.length}`);
      if (answers.upload) return answers.upload;
      const id = `p${++next}`;
      server.set(id, { path: folder === null ? name : `${folder}/${name}`, bytes });
      return { status: 201, picture: picture(id) };
    },
    replace: async (id, bytes) => {
      calls.push(`replace ${id}`);
      if (answers.replace) return answers.replace;
      server.get(id)!.bytes = bytes;
      return { status: 200, picture: picture(id) };
    },
    remove: async (id) => (calls.push(`remove ${id}`), server.delete(id), { status: 200 }),
    move: async (id, folder, name) => {
      calls.push(`move ${id} ${name}`);
      if (answers.move) return answers.move;
      server.get(id)!.path = folder === null ? name : `${folder}/${name}`;
      return { status: 200, picture: picture(id) };
    },
    download: async (id) => server.get(id)!.bytes,
    // A folder's id here is its path.
    folderIdOf: (path) => (path === "" ? null : path),
    dirExists: async () => true,
    loadRecord: async () => structuredClone(record),
    saveRecord: async (r) => void (record = structuredClone(r)),
    stamp: () => "stamp",
    fileTypes: () => DEFAULT_FILE_TYPES,
    sha256: async (b) => sha(b),
    computerName: async () => "Ada's laptop",
    deletionSignature: async () => ({ accident: null, evicted: [] }),
    onCopiesHeld: (n) => told.push(["copies held", n]),
    onTooLarge: (paths) => told.push(["too large", paths]),
    onMovesRefused: (moves) => told.push(["moves refused", moves]),
    onStorageFull: (message) => told.push(["storage", message]),
  };
  return { disk, server, calls, told, deps, sync: new PictureSync(deps) };
}

describe("PictureSync", () => {
  it("uploads a file of exactly 20 MB and never one byte more", async () => {
    const w = world();
    w.disk.set("at cap.png", new Uint8Array(PICTURE_CAP_BYTES));
    w.disk.set("over cap.png", new Uint8Array(PICTURE_CAP_BYTES + 1));
    expect(await w.sync.reconcile()).toMatchObject({ uploaded: 1, overCap: 1 });
    await w.sync.reconcile();
    expect(w.calls).toEqual([`upload at cap.png ${PICTURE_CAP_BYTES}`]);
    expect(w.told).toEqual([["too large", ["over cap.png"]]]);
  });

  it("passes asked for in a burst start 800 ms after the first, one waiting at a time, and once after a lull", async () => {
    vi.useFakeTimers();
    try {
      const w = world();
      let passes = 0;
      let release: () => void = () => {};
      const listServer = w.deps.listServer;
      w.deps.listServer = async () => {
        passes += 1;
        if (passes === 1) await new Promise<void>((r) => (release = r));
        return listServer();
      };
      // A call every 200 ms: the first pass does not wait for the burst to end.
      for (let t = 0; t < 800; t += 200) {
        w.sync.scheduleReconcile();
        await vi.advanceTimersByTimeAsync(200);
      }
      expect(passes).toBe(1);
      // While it runs, the burst goes on: one more pass waits, however many are asked for.
      for (let t = 0; t < 2000; t += 200) {
        w.sync.scheduleReconcile();
        await vi.advanceTimersByTimeAsync(200);
      }
      expect(passes).toBe(1);
      release();
      await vi.advanceTimersByTimeAsync(0);
      expect(passes).toBe(2);
      // A single call after a lull still waits out the 800 ms.
      await vi.advanceTimersByTimeAsync(5000);
      const settled = passes;
      w.sync.scheduleReconcile();
      await vi.advanceTimersByTimeAsync(799);
      expect(passes).toBe(settled);
      await vi.advanceTimersByTimeAsync(1);
      expect(passes).toBe(settled + 1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("brings down in the same pass the pictures that reach the server while it downloads, leaving one that meets a file here", async () => {
    const w = world();
    const teammate = (id: string, path: string, text: string) => w.server.set(id, { path, bytes: bytesOf(text) });
    teammate("t1", "a.png", "first");
    const mine = bytesOf("made here");
    w.disk.set("c.png", mine);
    // While the first comes down, the teammate uploads two more: one at a path this disk holds.
    const download = w.deps.download;
    w.deps.download = async (id) => {
      if (id === "t1") {
        teammate("t2", "b.png", "second");
        teammate("t3", "c.png", "theirs");
      }
      return download(id);
    };
    expect(await w.sync.reconcile()).toMatchObject({ downloaded: 2, uploaded: 0 });
    expect(new TextDecoder().decode(w.disk.get("b.png"))).toBe("second");
    expect(w.disk.get("c.png")).toBe(mine);
    // The next pass reads the disk again: the file here is kept beside the teammate's.
    expect(await w.sync.reconcile()).toMatchObject({ downloaded: 1, copies: 1 });
    expect([...w.disk.values()]).toContain(mine);
    expect(new TextDecoder().decode(w.disk.get("c.png"))).toBe("theirs");
    expect(await w.sync.reconcile()).toMatchObject({ downloaded: 0, removed: 0 });
  });

  it("lists again when the channel says it changed, while a picture listed before still comes down", async () => {
    const w = world();
    w.server.set("t1", { path: "slow.png", bytes: bytesOf("slow") });
    let release: () => void = () => {};
    const slow = new Promise<void>((r) => (release = r));
    const asked: string[] = [];
    const download = w.deps.download;
    w.deps.download = async (id) => {
      asked.push(id);
      if (id === "t1") await slow;
      return download(id);
    };
    const pass = w.sync.reconcile();
    await vi.waitFor(() => expect(asked).toEqual(["t1"]));
    w.server.set("t2", { path: "next.png", bytes: bytesOf("next") });
    w.sync.serverChanged();
    await vi.waitFor(() => expect(w.disk.has("next.png")).toBe(true));
    expect(w.disk.has("slow.png")).toBe(false);
    release();
    expect(await pass).toMatchObject({ downloaded: 2 });
  });

  it("stops listing once its pictures are down and a list found nothing new, however often the channel speaks", async () => {
    const w = world();
    w.server.set("t1", { path: "slow.png", bytes: bytesOf("slow") });
    let release: () => void = () => {};
    const slow = new Promise<void>((r) => (release = r));
    const download = w.deps.download;
    w.deps.download = async (id) => (await slow, download(id));
    // Each list takes 50 ms, so the channel always spoke again while it ran.
    let lists = 0;
    const listServer = w.deps.listServer;
    w.deps.listServer = async () => (lists++, await new Promise((r) => setTimeout(r, 50)), listServer());
    const pass = w.sync.reconcile();
    // A teammate's notes: the channel speaks every 20 ms and no picture is new.
    const talk = setInterval(() => w.sync.serverChanged(), 20);
    try {
      await new Promise((r) => setTimeout(r, 400));
      release();
      expect(await pass).toMatchObject({ downloaded: 1 });
      // The first list, those at least 200 ms apart while the picture came down, and one after.
      expect(lists).toBeGreaterThanOrEqual(2);
      expect(lists).toBeLessThanOrEqual(4);
    } finally {
      clearInterval(talk);
      w.sync.stop();
    }
  });

  it("a word from the channel while no pass runs schedules one pass for a burst of words, which brings the picture down", async () => {
    const w = world();
    let censuses = 0;
    const census = w.deps.census;
    w.deps.census = (known) => (censuses++, census(known));
    w.server.set("t1", { path: "their.png", bytes: bytesOf("theirs") });
    for (let i = 0; i < 10; i++) w.sync.serverChanged();
    expect(w.sync.hasPendingReconcile()).toBe(true);
    await vi.waitFor(() => expect(w.disk.has("their.png")).toBe(true), { timeout: 3_000 });
    expect(censuses).toBe(1);
  });

  it("a pass whose step throws while pictures come down ends with the others, and the next pass runs", async () => {
    const w = world();
    w.server.set("t1", { path: "a.png", bytes: bytesOf("a") });
    w.server.set("t2", { path: "b.png", bytes: bytesOf("b") });
    // The channel's check throws from the fourth call: after the first picture is down.
    let calls = 0;
    let broken = true;
    w.deps.isCurrent = () => {
      if (broken && ++calls >= 4) throw new Error("the scope is gone");
      return true;
    };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      expect(await w.sync.reconcile()).toMatchObject({ downloaded: 0 });
      expect(warn).toHaveBeenCalledWith(
        "[pictures] the pass stopped; it runs again on the next change",
        expect.any(Error),
      );
      broken = false;
      expect(await w.sync.reconcile()).toMatchObject({ downloaded: 0 });
      expect([...w.disk.keys()].sort()).toEqual(["a.png", "b.png"]);
    } finally {
      warn.mockRestore();
    }
  });

  it("holds copies when more than ten unrecorded pictures differ here, and warns once", async () => {
    for (const count of [10, 11]) {
      const w = world();
      for (let i = 0; i < count; i++) {
        w.server.set(`s${i}`, { path: `p${i}.png`, bytes: bytesOf(`theirs ${i}`) });
        w.disk.set(`p${i}.png`, bytesOf(`mine ${i}`));
      }
      const first = await w.sync.reconcile();
      await w.sync.reconcile();
      if (count === 10) expect([first.copies, w.told]).toEqual([10, []]);
      else expect([first.copies, first.conflicts, w.told]).toEqual([0, 11, [["copies held", 11]]]);
    }
  });

  it.each<[string, PictureWriteAnswer, Record<string, number>]>([
    ["refused contents", { status: 422 }, { refused: 1 }],
    ["an empty file", { status: 400, code: "empty" }, { refused: 1 }],
    ["no access", { status: 403 }, { refused: 1 }],
    ["a taken name", { status: 409, code: "name_taken" }, { conflicts: 1 }],
  ])("does not send the same file again after %s", async (_name, refusal, counts) => {
    const w = world({ upload: refusal });
    w.disk.set("a.png", bytesOf("a"));
    expect(await w.sync.reconcile()).toMatchObject(counts);
    await w.sync.reconcile();
    expect(w.calls).toEqual(["upload a.png 1"]);
    // A changed file is a new try.
    w.disk.set("a.png", bytesOf("a, changed"));
    await w.sync.reconcile();
    expect(w.calls).toHaveLength(2);
  });

  it("holds uploads for ten minutes after the storage is used up, and not after room is made", async () => {
    const w = world({ upload: { status: 409, code: "plan_storage_limit", error: "Storage is used up." } });
    let now = 0;
    const sync = new PictureSync({ ...w.deps, now: () => now });
    w.disk.set("a.png", bytesOf("a"));
    expect(await sync.reconcile()).toMatchObject({ storageFull: 1 });
    expect(sync.refusedFiles()).toEqual([{ path: "a.png", reason: "storage" }]);
    now = 599_999;
    await sync.reconcile();
    expect(w.calls).toHaveLength(1);
    now = 600_000;
    await sync.reconcile();
    expect(w.calls).toHaveLength(2);
    sync.storageRoomAgain();
    await sync.reconcile();
    expect(w.calls).toHaveLength(3);
    expect(w.told).toContainEqual(["storage", "Storage is used up."]);
  });

  it("sends a rename here as a move, and puts the file back when the server refuses it", async () => {
    for (const refused of [false, true]) {
      const w = world(refused ? { move: { status: 403, code: "move_lifts_block" } } : {});
      w.disk.set("a.png", bytesOf("a"));
      await w.sync.reconcile();
      w.disk.set("b.png", w.disk.get("a.png")!);
      w.disk.delete("a.png");
      const counts = await w.sync.reconcile();
      if (!refused) {
        expect([counts.movedOnServer, [...w.server.values()].map((p) => p.path)]).toEqual([1, ["b.png"]]);
        expect(w.calls.filter((c) => c.startsWith("upload"))).toHaveLength(1);
      } else {
        expect([...w.disk.keys()]).toEqual(["a.png"]);
        expect(w.told).toEqual([
          [
            "moves refused",
            [{ from: "a.png", to: "b.png", words: "it is under a block or lock you cannot lift", back: true }],
          ],
        ]);
      }
    }
  });

  it("never sends a deletion for a picture at or under what the census could not read", async () => {
    for (const unreadable of [["a/"], ["a/p.png"], []]) {
      const w = world();
      w.disk.set("a/p.png", bytesOf("p"));
      await w.sync.reconcile();
      w.disk.delete("a/p.png");
      const census = w.deps.census;
      const sync = new PictureSync({ ...w.deps, census: async (known) => ({ ...(await census(known)), unreadable }) });
      await sync.reconcile();
      expect(w.calls.filter((c) => c.startsWith("remove"))).toEqual(unreadable.length === 0 ? ["remove p1"] : []);
    }
  });

  it("sends a removed folder's pictures to the trash with one stamp, and a moved folder's along", async () => {
    const w = world();
    const stamps: string[] = [];
    const sync = new PictureSync({
      ...w.deps,
      trashLocal: async (path, _sha, stamp) => (stamps.push(stamp), w.disk.delete(path)),
    });
    for (const path of ["Old/a.png", "Old/b.png", "Moved/c.png"]) w.disk.set(path, bytesOf(path));
    await sync.reconcile();
    await sync.picturesLeaving({ moves: [{ from: "Moved", to: "There" }], removals: ["Old"] });
    expect([[...w.disk.keys()], stamps]).toEqual([["There/c.png"], ["stamp", "stamp"]]);
    expect(await sync.agreedIdsUnder("There")).toHaveLength(1);
  });

  it.each([
    ["Ada's laptop", "Ada's laptop"],
    ["  Ada\u200b  ", "Ada"],
    ["", "another computer"],
    ["a/b", "another computer"],
    ["...", "another computer"],
    ["x".repeat(41), "another computer"],
  ])("labels copies made on %j as %j", (name, label) => {
    expect(computerLabel(name)).toBe(label);
  });
});

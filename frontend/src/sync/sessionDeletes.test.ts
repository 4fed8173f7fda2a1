// @vitest-environment node
// Deletes and renames seen on disk: rename matching, the accident judgement, cloud evictions,
// trash copies and the deleted-for-everyone notice, over in-memory parts on a manual clock.
import { describe, expect, it } from "vitest";
import { matchRename, matchUnwrittenEmpty } from "./renameMatch";
import { textHash } from "./serverState";
import { liveWorld, type World } from "./testing/sessionDoubles";

const removed = (path: string) => ({ path, kind: "removed" });
const added = (path: string) => ({ path, kind: "created" });

/** Moves files on the world's disk the way a file manager does, and reports it. */
async function moveOnDisk(w: World, pairs: [string, string][]): Promise<void> {
  for (const [from, to] of pairs) {
    const text = w.files.get(from)!;
    w.files.delete(from);
    w.files.set(to, text);
    w.index.delete(from);
    w.index.set(to, await textHash(text));
  }
  w.session.handleLocalFilesChanged([...pairs.map(([from]) => removed(from)), ...pairs.map(([, to]) => added(to))]);
}

describe("renames on disk", () => {
  it("a folder of 200 notes renamed outside the program syncs as renames", async () => {
    const notes: Record<string, string> = { "keep.md": "stays" };
    for (let i = 0; i < 200; i += 1) notes[`old/n${i}.md`] = `note ${i}`;
    const w = await liveWorld(notes);
    const ids = new Map([...w.mapped].map(([path, docId]) => [docId, path]));
    await moveOnDisk(
      w,
      Object.keys(notes)
        .filter((p) => p.startsWith("old/"))
        .map((p) => [p, p.replace("old/", "new/")]),
    );
    await w.advance(3_500);
    expect(w.serverDeleted).toEqual([]);
    expect(w.trash).toEqual([]);
    for (const [docId, path] of ids) expect(w.mapped.get(path.replace("old/", "new/"))).toBe(docId);
    expect(w.drains.at(-1)).toHaveLength(200);
  });

  it("two empty files of its name equally close to its old place leave the note undeleted", async () => {
    const w = await liveWorld({ "a/x/e.md": "" });
    w.files.delete("a/x/e.md");
    const emptyHash = await textHash("");
    for (const p of ["b/x/e.md", "c/x/e.md"]) {
      w.files.set(p, "");
      w.index.set(p, emptyHash);
    }
    w.session.handleLocalFilesChanged([removed("a/x/e.md"), added("b/x/e.md"), added("c/x/e.md")]);
    await w.advance(3_000);
    expect(w.serverDeleted).toEqual([]);
    expect(w.failures.map((f) => f.reason)).toEqual([
      "moved on disk, but more than one empty file of its name appeared and nothing tells which it became; not deleted",
    ]);
  });

  it("a folder renamed before the channel is live registers nothing meanwhile and syncs as renames once it is", async () => {
    const w = await liveWorld({ "old/a.md": "alpha", "old/b.md": "beta" }, { synced: false });
    await moveOnDisk(w, [
      ["old/a.md", "new/a.md"],
      ["old/b.md", "new/b.md"],
    ]);
    await w.advance(5_000);
    expect(w.session.awaitsRenameMatch("new/a.md")).toBe(true);
    w.handlers().onStatus("synced", "connecting");
    await w.advance(5_000);
    expect(w.serverDeleted).toEqual([]);
    expect([w.mapped.get("new/a.md"), w.mapped.get("new/b.md")]).toEqual(["d1", "d2"]);
    expect(w.session.awaitsRenameMatch("new/a.md")).toBe(false);
  });

  it("an empty file made for a note whose text had not come, renamed, is paired by its name though the text came since", async () => {
    const w = await liveWorld({ "old/a.md": "alpha" }, { placeholders: ["old/a.md"] });
    w.files.set("old/a.md", "");
    w.index.set("old/a.md", await textHash(""));
    await moveOnDisk(w, [["old/a.md", "new/a.md"]]);
    await w.advance(3_500);
    expect(w.serverDeleted).toEqual([]);
    expect(w.mapped.get("new/a.md")).toBe("d1");
  });

  it("texts waiting for a note whose file left the disk end once the drain has judged it, or together at 5 s without a report", async () => {
    const w = await liveWorld({ "a.md": "alpha", "b.md": "beta", "c.md": "gamma" });
    const [a, b, c] = ["a.md", "b.md", "c.md"].map((path) => w.mapped.get(path)!);
    const ended: string[] = [];
    for (const [docId, path] of [
      [a, "a.md"],
      [b, "b.md"],
      [c, "c.md"],
    ])
      void w.session.whenLeftDiskJudged(docId, path).then(() => ended.push(path));
    await w.advance(300);
    // A rename reported is waited on until the drain has moved the note; a removal alone until
    // the drain has deleted it for everyone.
    await moveOnDisk(w, [["a.md", "new/a.md"]]);
    w.files.delete("c.md");
    w.index.delete("c.md");
    w.session.handleLocalFilesChanged([removed("c.md")]);
    await w.advance(2_000);
    expect(ended).toEqual([]);
    await w.advance(1_000);
    expect(w.mapped.get("new/a.md")).toBe(a);
    expect(w.serverDeleted).toEqual(["c.md"]);
    expect(ended.sort()).toEqual(["a.md", "c.md"]);
    await w.advance(1_600);
    expect(ended).toEqual(["a.md", "c.md"]);
    await w.advance(300);
    expect(ended).toEqual(["a.md", "c.md", "b.md"]);
  });

  it.each([
    // The server takes 8 s for each move: the drain judges one note after another for 24 s.
    { moveMs: 8_000, at20s: ["old/a.md", "old/b.md"], moved: ["new/a.md", "new/b.md", "new/c.md"] },
    // A move that takes 40 s: the texts wait no longer than 15 s after the drain took it up.
    { moveMs: 40_000, at20s: ["old/a.md", "old/b.md", "old/c.md"], moved: [] },
  ])(
    "texts waiting for a renamed folder's notes wait while the drain judges them, 15 s at most since it took up the last (moves of $moveMs ms)",
    async ({ moveMs, at20s, moved }) => {
      const w = await liveWorld({ "old/a.md": "alpha", "old/b.md": "beta", "old/c.md": "gamma" }, { renameMs: moveMs });
      // The drain runs on across the clock's steps.
      w.awaitWork = false;
      const paths = ["old/a.md", "old/b.md", "old/c.md"];
      const ended: string[] = [];
      for (const path of paths)
        void w.session.whenLeftDiskJudged(w.mapped.get(path)!, path).then(() => ended.push(path));
      await moveOnDisk(
        w,
        paths.map((path) => [path, path.replace("old/", "new/")]),
      );
      await w.advance(20_000);
      expect(ended).toEqual(at20s);
      await w.advance(10_000);
      expect(ended.sort()).toEqual(paths);
      expect(moved.map((path) => w.mapped.has(path))).toEqual(moved.map(() => true));
    },
  );
  it("a pass asked for when held-back files may register comes once, at the soonest time asked, and never after the session stopped", async () => {
    const w = await liveWorld({ "a.md": "alpha" });
    const before = w.pulls.length;
    w.session.requestPassAfter(8_000);
    w.session.requestPassAfter(6_000);
    w.session.requestPassAfter(9_000);
    await w.advance(5_900);
    expect(w.pulls.length).toBe(before);
    await w.advance(500);
    expect(w.pulls.length).toBe(before + 1);
    await w.advance(10_000);
    expect(w.pulls.length).toBe(before + 1);
    w.session.requestPassAfter(1_000);
    w.session.halt();
    w.session.requestPassAfter(1_000);
    await w.advance(5_000);
    expect(w.pulls.length).toBe(before + 1);
    expect(w.clock.pending()).toEqual([]);
  });

  it("a note whose history has not come here, renamed, is matched by the server's text and moved, not deleted", async () => {
    const w = await liveWorld({ "a/plan.md": "plan", "other.md": "other" });
    w.noHistory.add("d1");
    await moveOnDisk(w, [["a/plan.md", "a/renamed.md"]]);
    await w.advance(3_500);
    expect(w.serverDeleted).toEqual([]);
    expect(w.trash).toEqual([]);
    expect(w.mapped.get("a/renamed.md")).toBe("d1");
    expect(w.mapped.has("a/plan.md")).toBe(false);
  });

  it("a note its folder's change queued for the drain, renamed just before the drain and reported after it looked, is moved, not deleted", async () => {
    const w = await liveWorld({ "d/a.md": "alpha" });
    const docId = w.mapped.get("d/a.md");
    w.session.handleLocalFilesChanged([{ path: "d", kind: "tree" }]);
    await w.advance(2_000);
    w.files.delete("d/a.md");
    w.files.set("d/b.md", "alpha");
    w.index.delete("d/a.md");
    w.index.set("d/b.md", await textHash("alpha"));
    // The drain finds the file gone with no file to match; the host's report comes after.
    await w.advance(1_000);
    expect(w.serverDeleted).toEqual([]);
    w.session.handleLocalFilesChanged([removed("d/a.md"), added("d/b.md")]);
    await w.advance(3_000);
    expect(w.serverDeleted).toEqual([]);
    expect(w.mapped.get("d/b.md")).toBe(docId);
  });

  it("a note gone with its folder and no report of its own is deleted by the drain after the next", async () => {
    const w = await liveWorld({ "d/a.md": "alpha" });
    w.files.delete("d/a.md");
    w.session.handleLocalFilesChanged([{ path: "d", kind: "tree" }]);
    await w.advance(3_000);
    expect(w.serverDeleted).toEqual([]);
    await w.advance(3_000);
    expect(w.serverDeleted).toEqual(["d/a.md"]);
  });

  it.each(["found there by the drain after the next", "reported back"])(
    "a note gone with its folder, back (%s) and gone again, is judged twice again",
    async (how) => {
      const w = await liveWorld({ "d/a.md": "alpha" });
      const goneWithFolder = () => {
        w.files.delete("d/a.md");
        w.session.handleLocalFilesChanged([{ path: "d", kind: "tree" }]);
      };
      goneWithFolder();
      await w.advance(3_000);
      w.files.set("d/a.md", "alpha");
      if (how === "reported back") w.session.handleLocalFilesChanged([{ path: "d/a.md", kind: "modified" }]);
      await w.advance(3_000);
      goneWithFolder();
      await w.advance(3_000);
      expect(w.serverDeleted).toEqual([]);
      await w.advance(3_000);
      expect(w.serverDeleted).toEqual(["d/a.md"]);
    },
  );

  it("a removal followed by the file's return within 2.5 s deletes nothing", async () => {
    const w = await liveWorld({ "a.md": "alpha" });
    w.files.delete("a.md");
    w.session.handleLocalFilesChanged([removed("a.md")]);
    await w.advance(1_000);
    w.files.set("a.md", "alpha");
    w.session.handleLocalFilesChanged([changed("a.md")]);
    await w.advance(5_000);
    expect(w.serverDeleted).toEqual([]);
    expect(w.mapped.get("a.md")).toBe("d1");
  });
});

const changed = (path: string) => ({ path, kind: "modified" });

describe("rename matching", () => {
  const lookup = (index: Record<string, string | null>, files: Record<string, string>) => ({
    indexHash: async (p: string) => index[p],
    readNow: async (p: string) => {
      if (!(p in files)) throw new Error("gone");
      return files[p]!;
    },
  });

  it.each([
    ["an indexed file with the same text", { "b/n.md": "H" }, {}, { path: "b/n.md" }],
    [
      "an unhashed file of its name whose text, hashed now, agrees",
      { "b/n.md": null },
      { "b/n.md": "text" },
      { path: "b/n.md" },
    ],
    ["an unhashed file of its name with other text", { "b/n.md": null }, { "b/n.md": "other" }, null],
    ["an unhashed file of another name", { "b/m.md": null }, { "b/m.md": "text" }, null],
    ["a file with no index row", {}, { "b/n.md": "text" }, null],
  ])("%s", async (_label, index, files, expected) => {
    const hash = await textHash("text");
    const rows = Object.fromEntries(Object.entries(index).map(([p, h]) => [p, h === "H" ? hash : h]));
    expect(await matchRename("text", "a/n.md", Object.keys({ ...index, ...files }), lookup(rows, files))).toEqual(
      expected,
    );
  });

  // A note open with typed text its still-empty file never got: the one empty file, of any name.
  it.each([
    ["the one empty file, of another name", { "b/m.md": "E" }, { "b/m.md": "" }, { path: "b/m.md" }],
    ["an unhashed file empty now", { "m.md": null }, { "m.md": "" }, { path: "m.md" }],
    ["an indexed empty file that holds text now", { "m.md": "E" }, { "m.md": "x" }, null],
    ["two empty files: nothing tells which", { "m.md": "E", "k.md": "E" }, { "m.md": "", "k.md": "" }, null],
    ["a file with text beside", { "m.md": "E", "k.md": "T" }, { "m.md": "", "k.md": "text" }, { path: "m.md" }],
    ["a file with no index row", {}, { "m.md": "" }, null],
  ])("unwritten: %s", async (_label, index, files, expected) => {
    const empty = await textHash("");
    const text = await textHash("text");
    const rows = Object.fromEntries(
      Object.entries(index).map(([p, h]) => [p, h === "E" ? empty : h === "T" ? text : h]),
    );
    expect(await matchUnwrittenEmpty(Object.keys({ ...index, ...files }), lookup(rows, files))).toEqual(expected);
  });
});

// A note's file renamed a moment before a pass read the tree: the host's index still holds the file
// at its old path, and the file it became has no row yet.
describe("a move made before the start's pass, the index behind", () => {
  const moves = [
    ["a/n.md", "b/Renamed.md"],
    ["a/m.md", "b/Other.md"],
  ] as const;
  // The hashing of a text takes real time: a match that did not wait has answered after this.
  const realPause = () => new Promise((resolve) => setTimeout(resolve, 50));
  const behind = async () => {
    const w = await liveWorld({ "a/n.md": "alpha", "a/m.md": "beta" });
    for (const [from, to] of moves) {
      w.files.set(to, w.files.get(from)!);
      w.files.delete(from);
    }
    const takeIn = () => {
      for (const [from, to] of moves) {
        w.index.set(to, w.index.get(from)!);
        w.index.delete(from);
      }
    };
    /** Asks for the match; `answered()` is how long after, on the clock, it came (-1 while it has not). */
    const match = (text: string, path: string) => {
      const at = w.clock.time;
      let after = -1;
      const answer = w.session
        .matchClosedMove(text, path, ["b/Renamed.md", "b/Other.md"])
        .finally(() => void (after = w.clock.time - at));
      return { answer, answered: () => after };
    };
    return { w, takeIn, match };
  };

  it("the match waits for the index to take the rename in", async () => {
    const { w, takeIn, match } = await behind();
    const asked = match("alpha", "a/n.md");
    await w.advance(300);
    await realPause();
    expect(asked.answered()).toBe(-1);
    takeIn();
    await w.advance(100);
    expect(await asked.answer).toBe("b/Renamed.md");
    expect(asked.answered()).toBeLessThanOrEqual(400);
  });

  it("an index that never takes it in is waited for 5 s in all, then matched as it stands", async () => {
    const { w, match } = await behind();
    const first = match("alpha", "a/n.md");
    await w.advance(4_900);
    await realPause();
    expect(first.answered()).toBe(-1);
    await w.advance(200);
    expect(await first.answer).toBeNull();
    // The pass's next note does not wait again: the clock stands still while it is matched.
    expect(await match("beta", "a/m.md").answer).toBeNull();
  });
});

describe("deletes on disk", () => {
  it("an rm -rf of 12 notes keeps trash copies, deletes them for everyone and shows one notice", async () => {
    const notes: Record<string, string> = {};
    for (let i = 0; i < 12; i += 1) notes[`gone/n${i}.md`] = `text ${i}`;
    const w = await liveWorld(notes);
    for (const p of Object.keys(notes)) w.files.delete(p);
    w.session.handleLocalFilesChanged([...Object.keys(notes).map(removed), { path: "gone", kind: "removed" }]);
    await w.advance(5_000);
    expect(w.serverDeleted).toHaveLength(12);
    expect(w.trash.map((t) => t.text).sort()).toEqual(Object.values(notes).sort());
    expect(new Set(w.trash.map((t) => t.stamp)).size).toBe(1);
    expect(w.notices).toHaveLength(1);
    const notice = w.notices[0]!;
    expect(notice.text).toBe(
      "12 notes deleted for everyone. A copy of each note is kept in the channel's trash on this computer.",
    );
    expect(notice.action).toBe("How to get them back");
    notice.run!();
    expect(w.revealed).toEqual([`.context/trash/${w.trash[0]!.stamp}`]);
    expect(w.trash[0]!.stamp).toMatch(/^\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z$/);
  });

  it("three deletes show no notice", async () => {
    const w = await liveWorld({ "a.md": "a", "b.md": "b", "c.md": "c" });
    for (const p of ["a.md", "b.md", "c.md"]) w.files.delete(p);
    w.session.handleLocalFilesChanged(["a.md", "b.md", "c.md"].map(removed));
    await w.advance(5_000);
    expect(w.serverDeleted).toHaveLength(3);
    expect(w.notices).toEqual([]);
  });

  it("of 40 removals judged together, one whose file could not be looked at is not deleted for anyone", async () => {
    const notes: Record<string, string> = {};
    for (let i = 0; i < 40; i += 1) notes[`n${i}.md`] = `text ${i}`;
    const w = await liveWorld(notes);
    for (const p of Object.keys(notes)) w.files.delete(p);
    const has = w.files.has.bind(w.files);
    w.files.has = (path: string) => {
      if (path === "n7.md") throw new Error("access denied");
      return has(path);
    };
    w.session.handleLocalFilesChanged(Object.keys(notes).map(removed));
    await w.advance(5_000);
    expect(w.serverDeleted).toHaveLength(39);
    expect(w.mapped.has("n7.md")).toBe(true);
  });

  it.each([
    [{ volumeMounted: false }, "the drive the channel is on is not connected", "the channel's drive was not connected"],
    [{ rootReadable: false }, "the channel's folder could not be read", "the channel's folder could not be read"],
    [
      { contextPresent: false },
      "the channel's own settings folder (.context) has gone",
      "the channel's .context folder had gone",
    ],
    [{ gitHead: "b2" }, "a git checkout changed the files", "a git checkout changed the files"],
  ])("an accident (%o) deletes nothing on the server", async (signature, why, reason) => {
    // The registry last agreed on git head a1.
    const w = await liveWorld({ "a.md": "a", "b.md": "b" }, { agreedGitHead: "a1" });
    w.signature = signature;
    w.files.clear();
    w.session.handleLocalFilesChanged([removed("a.md"), removed("b.md")]);
    await w.advance(3_000);
    expect(w.serverDeleted).toEqual([]);
    expect(w.notices).toEqual([
      {
        text: `2 files that left this channel's folder were not deleted for anyone, because ${why}. They are put back here.`,
        tone: "error",
      },
    ]);
    expect(w.failures.map((f) => f.reason)).toEqual([
      `removed on disk, but ${reason}; not deleted for anyone, put back`,
      `removed on disk, but ${reason}; not deleted for anyone, put back`,
    ]);
  });

  it("a file a cloud tool took off this computer is not deleted for anyone", async () => {
    const w = await liveWorld({ "a.md": "a", "b.md": "b" });
    w.signature = { evicted: ["a.md"] };
    w.files.clear();
    w.session.handleLocalFilesChanged([removed("a.md"), removed("b.md")]);
    await w.advance(3_000);
    expect(w.serverDeleted).toEqual(["b.md"]);
    expect(w.failures).toEqual([
      {
        kind: "inbound",
        path: "a.md",
        docId: "d1",
        reason: "its cloud provider took it off this computer; it was not deleted for anyone",
      },
    ]);
  });

  it.each([
    [
      "is missing",
      undefined,
      [],
      ["couldn't keep a copy on this computer before removing it from the server (its text could not be read)"],
    ],
    ["is empty", "", ["a.md"], []],
  ])(
    "a deleted note not held here, whose text on the server %s, is asked of the server once",
    async (_case, serverText, deleted, reasons) => {
      const w = await liveWorld({ "a.md": "alpha", "b.md": "beta" });
      w.noHistory.add("d1");
      if (serverText === undefined) w.server.delete("d1");
      else w.server.set("d1", serverText);
      const get = w.server.get.bind(w.server);
      let asked = 0;
      w.server.get = (docId: string) => {
        if (docId === "d1") asked += 1;
        return get(docId);
      };
      w.files.delete("a.md");
      w.session.handleLocalFilesChanged([removed("a.md")]);
      await w.advance(5_000);
      expect(asked).toBe(1);
      expect(w.serverDeleted).toEqual(deleted);
      expect(w.trash).toEqual([]);
      expect(w.failures.map((f) => f.reason)).toEqual(reasons);
    },
  );

  it("a removal reported before the channel is live is judged once it is", async () => {
    const w = await liveWorld({ "a.md": "a" }, { synced: false });
    w.files.delete("a.md");
    w.session.handleLocalFilesChanged([removed("a.md")]);
    await w.advance(5_000);
    expect(w.serverDeleted).toEqual([]);
    w.handlers().onStatus("synced", "connecting");
    await w.advance(5_000);
    expect(w.serverDeleted).toEqual(["a.md"]);
  });
});

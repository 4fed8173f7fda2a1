// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ApiError } from "../server/serverClient";
import {
  accidentNotice,
  closedDeletesKeptNotices,
  deletedForEveryoneNotice,
  emptyCopiesNotice,
  retireClosedDeletes,
  type ClosedDeleteOps,
  type DiskDeleteSignature,
} from "./closedDeletes";

const SOUND: DiskDeleteSignature = {
  volumeMounted: true,
  rootReadable: true,
  contextPresent: true,
  gitHead: "abc",
  evicted: [],
};
const NOTES = [
  { docId: "d1", path: "a.md" },
  { docId: "d2", path: "b/c.md" },
];

/** A computer and server in memory; `deleted` collects what the server was asked to delete. */
function double(signature: DiskDeleteSignature | Error | null, refusal?: ApiError) {
  const deleted: [string, number | string | undefined][] = [];
  const lines: string[] = [];
  const ops: ClosedDeleteOps = {
    signature: async () => {
      if (signature instanceof Error) throw signature;
      return signature;
    },
    agreedGitHead: "abc",
    closedDeleteText: async (docId) => (docId === "d1" ? "local text" : null),
    serverTextForTrash: async () => "",
    writeTrashCopy: async (path) => `.context/trash/${path}`,
    revisionOf: (docId) => (docId === "d1" ? 7 : undefined),
    deleteOnServer: async (docId, revision) => {
      if (refusal) throw refusal;
      deleted.push([docId, revision]);
    },
    unmap: () => {},
    log: (line) => lines.push(line),
  };
  return { ops, deleted, lines };
}

const putBackAll = (words: string) => NOTES.map((n) => ({ kind: "inbound", ...n, reason: words }));
const accident = (words: string) => `missing when the channel opened, but ${words}; not deleted for anyone, put back`;

describe("retireClosedDeletes", () => {
  it.each([
    ["a drive that is not connected", { ...SOUND, volumeMounted: false }, "the channel's drive was not connected"],
    ["an unreadable root", { ...SOUND, rootReadable: false }, "the channel's folder could not be read"],
    ["a missing .context", { ...SOUND, contextPresent: false }, "the channel's .context folder had gone"],
    ["a changed git head", { ...SOUND, gitHead: "def" }, "a git checkout changed the files"],
    ["a signature that cannot be read", new Error("vault-mismatch"), "the channel's folder could not be read"],
  ])("%s puts every note back", async (_name, signature, words) => {
    const { ops, deleted } = double(signature);
    const result = await retireClosedDeletes(NOTES, ops);
    expect(deleted).toEqual([]);
    expect(result.retired).toEqual([]);
    expect(result.putBack).toEqual(NOTES);
    expect(result.failures).toEqual(putBackAll(accident(words)));
  });

  it("retires the rest with a copy and the known revision, putting back what a cloud provider took", async () => {
    const { ops, deleted, lines } = double({ ...SOUND, evicted: ["b/c.md"] });
    const result = await retireClosedDeletes(NOTES, ops);
    expect(deleted).toEqual([["d1", 7]]);
    expect(result.retired).toEqual([{ docId: "d1", path: "a.md", copy: ".context/trash/a.md" }]);
    expect(result.putBack).toEqual([{ docId: "d2", path: "b/c.md" }]);
    expect(lines).toContain(
      "[registry] retired a.md for doc d1: deleted while the app was closed, copy kept at .context/trash/a.md",
    );
  });

  it.each([
    ["a 409 keeps the note as changed", new ApiError(409, "conflict"), { kept: 2, retired: 0, back: 0 }],
    ["a 404 counts as gone", new ApiError(404, "not found"), { kept: 0, retired: 2, back: 0 }],
    ["another refusal puts it back", new ApiError(403, "forbidden"), { kept: 0, retired: 0, back: 2 }],
  ])("%s", async (_name, refusal, expected) => {
    const { ops } = double(SOUND, refusal);
    const result = await retireClosedDeletes(NOTES, ops);
    expect({ kept: result.kept.length, retired: result.retired.length, back: result.putBack.length }).toEqual(expected);
  });

  it("words its notices", () => {
    expect(accidentNotice("git-checkout", 1)).toBe(
      "1 file that left this channel's folder was not deleted for anyone, because a git checkout changed the files. It is put back here.",
    );
    expect(accidentNotice("volume-unmounted", 3)).toBe(
      "3 files that left this channel's folder were not deleted for anyone, because the drive the channel is on is not connected. They are put back here.",
    );
    expect(deletedForEveryoneNotice(2, 1)).toBe(
      "2 notes and 1 folder deleted for everyone. A copy of each note is kept in the channel's trash on this computer.",
    );
    // Kept notes: one sentence per reason, at most three paths named.
    const kept = (reason: string, ...paths: string[]) => paths.map((path) => ({ path, reason }));
    expect(closedDeletesKeptNotices([...kept("changed", "a.md"), ...kept("not-chosen", "b.md")])).toEqual([
      "A note you deleted while this channel wasn't syncing came back, because it was changed in the channel meanwhile (or it couldn't be checked): a.md. Delete again if you still mean to.",
      "A note in the channel but not in this folder was kept, as you didn't choose to delete it: b.md.",
    ]);
    expect(
      closedDeletesKeptNotices([...kept("changed", "a.md", "b.md"), ...kept("unchecked", "c.md", "d.md")]),
    ).toEqual([
      "4 notes you deleted while this channel wasn't syncing came back, because they were changed in the channel meanwhile (or they couldn't be checked): a.md, b.md, c.md and 1 more. Delete again if you still mean to.",
    ]);
    expect(closedDeletesKeptNotices(kept("not-chosen", "a.md", "b.md"))).toEqual([
      "2 notes in the channel but not in this folder were kept, as you didn't choose to delete them: a.md, b.md.",
    ]);
    expect(emptyCopiesNotice(["x/a.md", "y/a.md", "z/a.md", "w/a.md"])).toBe(
      "4 empty files appeared where a note this computer had not downloaded was moved, and nothing tells which one it became. The note is back where it was, with its text on the server. The empty files at the new place hold nothing and can be deleted: x/a.md, y/a.md, z/a.md and 1 more.",
    );
    expect(emptyCopiesNotice(["x/a.md", "y/a.md"])).toMatch(/can be deleted: x\/a\.md, y\/a\.md\.$/);
  });
});

describe("retireClosedDeletes with a rejoin, a delete check and closed moves", () => {
  /** Empty new files on disk and what the server answers to moves. */
  const moves = (newNotes: string[], accepts = true) => {
    const asked: string[] = [];
    return {
      asked,
      ops: {
        newNotes,
        isEmpty: async () => true,
        matchClosedMove: async (_text: string, _path: string, candidates: string[]) =>
          candidates.find((c) => c.endsWith("/a.md")) ?? null,
        closedMove: async (_docId: string, from: string, to: string) => (asked.push(`${from} → ${to}`), accepts),
      },
    };
  };
  type Extra = Partial<ClosedDeleteOps>;
  const unchanged = async () => ({ unchanged: true, text: null });
  const cases: [
    string,
    () => Extra,
    (r: Awaited<ReturnType<typeof retireClosedDeletes>>, deleted: string[]) => void,
  ][] = [
    [
      "a rejoin that lists only one delete keeps the other",
      () => ({ rejoin: { deletes: ["a.md"], changedSinceBaseline: () => false }, closedDeleteCheck: unchanged }),
      (r) => {
        expect(r.retired.map((n) => n.path)).toEqual(["a.md"]);
        expect(r.kept).toEqual([{ docId: "d2", path: "b/c.md", reason: "not-chosen" }]);
      },
    ],
    [
      "a rejoin keeps what the server moved since the baseline",
      () => ({
        rejoin: { deletes: "unless-changed", changedSinceBaseline: (id) => id === "d2" },
        closedDeleteCheck: unchanged,
      }),
      (r, deleted) => {
        expect(r.kept).toEqual([{ docId: "d2", path: "b/c.md", reason: "changed" }]);
        expect(deleted).toEqual(["d1"]);
      },
    ],
    [
      "the host's check: changed local text is kept, no answer is unchecked",
      () => ({ closedDeleteCheck: async (id) => (id === "d1" ? { unchanged: false, text: "x" } : null) }),
      (r) => {
        expect(r.retired).toEqual([]);
        expect(r.kept.map((k) => k.reason)).toEqual(["changed", "unchecked"]);
      },
    ],
    [
      "a note with local text found moved by content keeps its id",
      () => ({ moves: moves(["x/a.md"]).ops }),
      (r, deleted) => {
        expect(r.moved).toEqual([{ docId: "d1", from: "a.md", to: "x/a.md" }]);
        expect(deleted).toEqual(["d2"]);
      },
    ],
    [
      "a note whose text held here is ahead of its file is found moved by what its file last held",
      () => ({
        moves: {
          newNotes: ["y/renamed.md"],
          isEmpty: async () => false,
          agreedText: async (docId: string) => (docId === "d1" ? "agreed text" : null),
          matchClosedMove: async (text: string, _path: string, candidates: string[]) =>
            text === "agreed text" ? (candidates[0] ?? null) : null,
          closedMove: async () => true,
        },
      }),
      (r, deleted) => {
        expect(r.moved).toEqual([{ docId: "d1", from: "a.md", to: "y/renamed.md" }]);
        expect(deleted).toEqual(["d2"]);
      },
    ],
    [
      "two empty files of its name with equal trailing paths: put back rather than guess",
      () => ({ moves: moves(["p/c.md", "q/c.md"]).ops }),
      (r) => {
        expect(r.putBack).toEqual([{ docId: "d2", path: "b/c.md" }]);
        expect(r.failures.map((f) => f.reason)).toEqual([
          "missing since the app was closed, and 2 empty files of its name appeared; put back rather than guess which one it became",
        ]);
        expect(r.emptyCopies).toEqual(["p/c.md", "q/c.md"]);
      },
    ],
    [
      "the empty file sharing more of the path wins; a refused move is put back",
      () => ({ moves: moves(["p/c.md", "x/b/c.md"], false).ops }),
      (r) => {
        expect(r.putBack).toEqual([{ docId: "d2", path: "b/c.md" }]);
        expect(r.failures.map((f) => f.reason)).toEqual([
          "moved to x/b/c.md while the app was closed, but the server refused the move; restored to disk, and the moved file registers as a new note",
        ]);
      },
    ],
  ];
  it.each(cases)("%s", async (_name, extra, check) => {
    const { ops, deleted } = double(SOUND);
    const result = await retireClosedDeletes(NOTES, { ...ops, ...extra() });
    check(
      result,
      deleted.map(([id]) => id),
    );
  });
});

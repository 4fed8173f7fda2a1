// @vitest-environment node
import { describe, expect, it } from "vitest";
import { DEFAULT_FILE_TYPES } from "../native/fileTypes";
import { inboundPlan, type InboundPlan } from "./inboundPlan";

/** A channel of `notes` agreed notes n0.md … and `folders` agreed folders f0 …, all on disk and listed. */
function world(notes: number, folders = 0) {
  const baseline = new Map<string, string>();
  const mapped = new Map<string, string>();
  const serverNotes = new Map<string, string>();
  const diskNotes = new Set<string>();
  for (let i = 0; i < notes; i++) {
    const path = `n${i}.md`;
    baseline.set(`d${i}`, path);
    mapped.set(path, `d${i}`);
    serverNotes.set(`d${i}`, path);
    diskNotes.add(path);
  }
  const localFolders = new Map<string, string>();
  const serverFolders = new Map<string, string>();
  const diskFolders = new Set<string>();
  for (let i = 0; i < folders; i++) {
    localFolders.set(`f${i}`, `F${i}`);
    serverFolders.set(`F${i}`, `f${i}`);
    diskFolders.add(`f${i}`);
  }
  const tombstones = { notes: new Set<string>(), folders: new Set<string>() };
  return {
    registry: {
      baseline,
      folderBaseline: new Set(localFolders.keys()),
      notes: mapped,
      folders: localFolders,
      revokedFolders: new Map<string, string>(),
      authored: new Set<string>(),
    },
    disk: { notes: diskNotes, folders: diskFolders },
    server: { notes: serverNotes, folders: serverFolders, tombstones, vouchesRemovals: false } as {
      notes: Map<string, string>;
      folders: Map<string, string>;
      tombstones: typeof tombstones | null;
      vouchesRemovals: boolean;
    },
    honour: true,
  };
}
type World = ReturnType<typeof world>;

const range = (n: number) => [...Array(n).keys()];
const revoke = (w: World, count: number) => range(count).forEach((i) => w.server.notes.delete(`d${i}`));
const kill = (w: World, count: number) =>
  range(count).forEach((i) => {
    w.server.notes.delete(`d${i}`);
    w.server.tombstones?.notes.add(`d${i}`);
  });
const unlistFolders = (w: World, count: number) => range(count).forEach((i) => w.server.folders.delete(`F${i}`));
/** Moves n1.md to mine.md on this computer. */
function moveHere(w: World) {
  w.registry.notes.delete("n1.md");
  w.registry.notes.set("mine.md", "d1");
  w.disk.notes.delete("n1.md");
  w.disk.notes.add("mine.md");
}
const limitText = (count: number, limit: number) =>
  `refused: ${count} access removals in one pass exceeds the ${limit} safety limit`;

const cases: [string, World, (w: World) => void, Partial<InboundPlan> | ((plan: InboundPlan) => void)][] = [
  ["nothing changed", world(3, 1), () => {}, { renames: [], trash: [], retire: [], createFolders: [], rejected: [] }],
  [
    "a note and a folder added on the server",
    world(1),
    (w) => {
      w.server.notes.set("new", "a/new.md");
      w.server.folders.set("FA", "a");
      w.server.folders.set("FB", "a/b");
    },
    { createFolders: ["a", "a/b"], renames: [], trash: [], retire: [] },
  ],
  ["a note changed only in content plans nothing", world(2), () => {}, { renames: [], trash: [], suppress: [] }],
  [
    "renamed on the server",
    world(2),
    (w) => w.server.notes.set("d1", "moved.md"),
    { renames: [{ docId: "d1", from: "n1.md", to: "moved.md" }] },
  ],
  ["renamed here only: sent elsewhere", world(2), (w) => moveHere(w), { renames: [], trash: [], retire: [] }],
  [
    "renamed on both sides: the server's path wins",
    world(2),
    (w) => {
      moveHere(w);
      w.server.notes.set("d1", "theirs.md");
    },
    { renames: [{ docId: "d1", from: "mine.md", to: "theirs.md" }] },
  ],
  [
    "a server rename onto a taken path or an unsafe one is refused",
    world(3),
    (w) => {
      w.server.notes.set("d1", "n2.md");
      w.server.notes.set("d0", ".git/x.md");
    },
    {
      renames: [],
      rejected: [
        { kind: "note", path: "n0.md", docId: "d0", reason: "unsafe path from server" },
        {
          kind: "note",
          path: "n1.md",
          docId: "d1",
          reason: "the server moved this note to n2.md, but another note already occupies that path; left at n1.md",
        },
      ],
    },
  ],
  [
    "deleted on the server",
    world(10),
    (w) => kill(w, 1),
    { trash: [{ docId: "d0", path: "n0.md", reason: "deleted", recoverable: true }], needsAccessCheck: [] },
  ],
  [
    "deleted on the server, gone from the map but still on disk: kept as a stub",
    world(2),
    (w) => {
      kill(w, 1);
      w.registry.notes.delete("n0.md");
    },
    { trash: [], stubs: ["n0.md"], suppress: ["n0.md"] },
  ],
  [
    "deleted here while closed",
    world(2),
    (w) => w.disk.notes.delete("n1.md"),
    { retire: [{ docId: "d1", path: "n1.md" }], suppress: ["n1.md"] },
  ],
  [
    "deleted here while closed, closed deletes not honoured",
    world(2),
    (w) => {
      w.disk.notes.delete("n1.md");
      w.honour = false;
    },
    { retire: [], suppress: [] },
  ],
  [
    "access removed: trashed as revoked, recoverable only when authored here",
    world(3),
    (w) => {
      revoke(w, 2);
      w.registry.authored.add("d1");
    },
    {
      trash: [
        { docId: "d0", path: "n0.md", reason: "revoked", recoverable: false },
        { docId: "d1", path: "n1.md", reason: "revoked", recoverable: true },
      ],
    },
  ],
  [
    "access removed with no tombstone list: kept out of the way, never trashed",
    world(3),
    (w) => {
      w.server.tombstones = null;
      revoke(w, 2);
    },
    { trash: [], suppress: ["n0.md", "n1.md"] },
  ],
  [
    "100 notes, 50 access removals: at the limit",
    world(100),
    (w) => revoke(w, 50),
    (plan) => {
      expect(plan.trash.filter((t) => t.reason === "revoked")).toHaveLength(50);
      expect(plan.rejected).toEqual([]);
    },
  ],
  [
    "100 notes, 60 access removals not vouched for: all refused",
    world(100),
    (w) => revoke(w, 60),
    (plan) => {
      expect(plan.trash).toEqual([]);
      expect(plan.rejected).toHaveLength(60);
      expect(new Set(plan.rejected.map((r) => r.reason))).toEqual(new Set([limitText(60, 50)]));
    },
  ],
  [
    "100 notes, 60 access removals vouched for: trashed after an access check",
    world(100),
    (w) => {
      revoke(w, 60);
      w.server.vouchesRemovals = true;
    },
    (plan) => {
      expect(plan.trash).toHaveLength(60);
      expect(plan.needsAccessCheck).toHaveLength(60);
    },
  ],
  ["10 notes, 5 server deletions: no access check", world(10), (w) => kill(w, 5), { needsAccessCheck: [] }],
  [
    "10 notes, 6 server deletions: an access check",
    world(10),
    (w) => kill(w, 6),
    { needsAccessCheck: ["d0", "d1", "d2", "d3", "d4", "d5"] },
  ],
  [
    "a folder moved on the server: removed here, its pictures follow",
    world(0, 2),
    (w) => {
      w.server.folders.set("F1", "g/f1");
      w.server.folders.set("G", "g");
    },
    {
      removeFolders: ["f1"],
      pictureMoves: [{ from: "f1", to: "g/f1" }],
      pictureRemovals: [],
      createFolders: ["g", "g/f1"],
    },
  ],
  [
    "a folder deleted on the server and one deleted here while closed",
    world(0, 2),
    (w) => {
      w.server.folders.delete("F0");
      w.server.tombstones?.folders.add("F0");
      w.disk.folders.delete("f1");
    },
    { removeFolders: ["f0"], pictureRemovals: ["f0"], retireFolders: ["f1"], createFolders: [] },
  ],
  [
    "40 folders, 20 access removals: at the limit",
    world(0, 40),
    (w) => unlistFolders(w, 20),
    (plan) => {
      expect(plan.removeFolders).toHaveLength(20);
      expect(plan.rejected).toEqual([]);
    },
  ],
  [
    "40 folders, 21 access removals: all refused",
    world(0, 40),
    (w) => unlistFolders(w, 21),
    (plan) => {
      expect(plan.removeFolders).toEqual([]);
      expect(plan.rejected[0]).toEqual({
        kind: "folder",
        path: "f0",
        reason: "refused: 21 folder access removals in one pass exceeds the 20 safety limit",
      });
      expect(plan.rejected).toHaveLength(21);
    },
  ],
];

describe("inboundPlan", () => {
  it.each(cases)("%s", (_name, w, change, expected) => {
    change(w);
    const plan = inboundPlan(w.registry, w.disk, w.server, {
      honourClosedDeletes: w.honour,
      fileTypes: DEFAULT_FILE_TYPES,
    });
    if (typeof expected === "function") expected(plan);
    else expect(plan).toMatchObject(expected);
  });
});

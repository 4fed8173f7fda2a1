import { describe, expect, it } from "vitest";
import type { TreeNode } from "../../rules/treeOrder";
import type { DocIdsPatch, DocStatesPatch } from "../../store/appStateTypes";
import { MapFace } from "../../store/mapFace";
import {
  folderSyncTitle,
  lockOver,
  managesOnScreen,
  MappedNotes,
  syncIndex,
  unlistedNotes,
  viewersFrom,
  viewersOf,
  waveProgress,
} from "./treeBadges";

const file = (path: string): TreeNode => ({
  id: path,
  path,
  name: path.slice(path.lastIndexOf("/") + 1),
  isDir: false,
});
const dir = (path: string, children: TreeNode[]): TreeNode => ({
  id: path,
  path,
  name: path.slice(path.lastIndexOf("/") + 1),
  isDir: true,
  children,
  childrenLoaded: true,
});

describe("tree badges", () => {
  it.each([
    ["the owner of the bound channel's workspace", "owner", "edit", true],
    ["an admin there", "admin", "edit", true],
    ["a member with full access to the channel", "member", "manage", true],
    ["a member who edits", "member", "edit", false],
  ] as const)("lets %s lock items, whatever the channel of the same name elsewhere", (_, role, access, may) => {
    localStorage.setItem("context.vaultFolders", JSON.stringify({ bound: "/work/Notes" }));
    const state = {
      serverUrl: "https://sync.example",
      vault: { path: "/work/Notes", name: "Notes", epoch: 1, key: "/work/Notes" },
      // A channel named like the folder, in a workspace the user runs, comes first in the list.
      vaults: [
        { id: "namesake", orgId: "mine", name: "Notes", orgName: "Mine", access: "manage" as const },
        { id: "bound", orgId: "team", name: "Notes", orgName: "Team", access },
      ],
      organizations: [
        { id: "mine", name: "Mine", role: "owner" },
        { id: "team", name: "Team", role },
      ],
    };
    expect(managesOnScreen(state)).toBe(may);
    localStorage.clear();
  });

  it("takes the strongest lock over an item, its folders and the channel", () => {
    const ids: Record<string, string> = { A: "fa", "A/n.md": "dn", B: "fb" };
    const idOf = (p: string) => ids[p];
    const locks = [
      { id: "1", resourceType: "note", resourceId: "dn", principalType: "user", principalId: "other" },
      { id: "2", resourceType: "folder", resourceId: "fa", principalType: "user", principalId: "me" },
      { id: "3", resourceType: "folder", resourceId: "fb", principalType: "org", principalId: "o" },
    ];
    const cases: [string, typeof locks, string | undefined][] = [
      ["A/n.md", locks, "you"],
      ["A/n.md", locks.slice(0, 1), "member"],
      ["B/x.md", locks, "all"],
      ["C.md", locks, undefined],
      [
        "C.md",
        [...locks, { id: "4", resourceType: "vault", resourceId: "v", principalType: "org", principalId: "o" }],
        "vault",
      ],
    ];
    for (const [path, list, level] of cases) expect(lockOver(path, list, idOf, "me"), path).toBe(level);
  });

  it("counts a folder's notes and words its badge and progress", () => {
    const tree = [
      dir("F", [file("F/a.md"), file("F/b.md"), file("F/c.md"), file("F/p.png"), dir("F/G", [file("F/G/d.md")])]),
    ];
    const ids: Record<string, string> = { "F/a.md": "a", "F/b.md": "b", "F/G/d.md": "d" };
    const states = new Map<string, unknown>([
      ["a", "synced"],
      ["b", { state: "syncing" }],
      ["d", "bogus"],
    ]);
    const index = syncIndex(tree, (p) => ids[p], states);
    expect(index.notes.get("F/c.md")).toBe("unsynced");
    expect(index.notes.get("F/b.md")).toBe("syncing");
    const folder = index.folders.get("F")!;
    expect(folder).toMatchObject({ total: 4, synced: 1, pending: 1, failed: 0, unreported: 1, state: "syncing" });
    expect(folderSyncTitle(folder)).toBe("1 of 4 notes synced");
    expect(folderSyncTitle({ ...folder, failed: 1, state: "error" })).toBe("1 of 4 notes couldn't sync");
    expect(folderSyncTitle({ total: 1, synced: 1, pending: 0, failed: 0, unreported: 0, state: "synced" })).toBe(
      "All 1 note synced",
    );
    const waves = new Map<string, number>();
    expect(waveProgress(waves, "F", folder)).toBe("0/2");
    expect(waveProgress(waves, "F", { ...folder, synced: 2 })).toBe("1/2");
    expect(waveProgress(waves, "F", { ...folder, synced: 3 })).toBeUndefined();
    expect(waves.size).toBe(0);
  });

  it("counts the notes the registry maps inside folders not listed yet, as a listed folder's", () => {
    const closed = (path: string): TreeNode => ({ ...dir(path, []), childrenLoaded: false });
    const tree = [closed("J"), dir("L", [file("L/a.md")]), file("top.md")];
    const ids: Record<string, string> = {
      "L/a.md": "a",
      "top.md": "t",
      "J/one.md": "1",
      "J/2024/deep.md": "2",
      "J/pic.png": "p",
      // Mapped, but no longer listed in its listed folder: not counted.
      "L/gone.md": "g",
    };
    const states = new Map(Object.entries({ a: "synced", t: "synced", 1: "synced", 2: "syncing", g: "synced" }));
    const mapped = new MappedNotes().follow(new Map(Object.entries(ids)));
    const index = syncIndex(tree, (p) => ids[p], states, unlistedNotes(tree, mapped));
    expect(index.folders.get("J")).toMatchObject({ total: 2, synced: 1, pending: 1, state: "syncing" });
    expect(index.folders.get("J/2024")).toMatchObject({ total: 1, pending: 1 });
    expect(index.folders.get("L")).toMatchObject({ total: 1, synced: 1, state: "synced" });
    expect(index.folders.get("")).toMatchObject({ total: 4, synced: 3, pending: 1 });
    expect(index.notes.has("J/one.md")).toBe(false);
  });

  it("keeps the closed folders' counts right as the registry's map moves, renames and removes notes", () => {
    const closed = (path: string): TreeNode => ({ ...dir(path, []), childrenLoaded: false });
    const tree = [closed("A"), closed("B"), dir("L", [])];
    const states = new Map(Object.entries({ 1: "synced", 2: "syncing", 3: "synced", 4: "error", 5: "synced" }));
    const folders = (map: ReadonlyMap<string, string>, mapped: MappedNotes, patch: DocIdsPatch | null = null) => {
      const index = syncIndex(tree, (p) => map.get(p), states, unlistedNotes(tree, mapped.follow(map, patch)));
      return Object.fromEntries(
        [...index.folders].map(([path, { total, synced, pending, failed }]) => [
          path,
          [total, synced, pending, failed],
        ]),
      );
    };
    // One follows each whole map, another each patch of one map changed in place.
    const mapped = new MappedNotes();
    const patched = new MappedNotes();
    let face = MapFace.of<string, string>();
    const steps: [string, Record<string, string>, Record<string, number[]>][] = [
      [
        "downloaded",
        { "A/1.md": "1", "A/x/2.md": "2", "B/3.md": "3", "B/4.md": "4", "B/p.png": "p" },
        { A: [2, 1, 1, 0], "A/x": [1, 0, 1, 0], B: [2, 1, 0, 1] },
      ],
      // The failed note moved from B into A's sub-folder, another one added to B.
      [
        "a note moved between folders",
        { "A/1.md": "1", "A/x/2.md": "2", "A/x/4.md": "4", "B/3.md": "3", "B/5.md": "5", "B/p.png": "p" },
        { A: [3, 1, 1, 1], "A/x": [2, 0, 1, 1], B: [2, 2, 0, 0] },
      ],
      [
        "a folder renamed",
        { "A/1.md": "1", "A/y/2.md": "2", "A/y/4.md": "4", "B/3.md": "3", "B/5.md": "5", "B/p.png": "p" },
        { A: [3, 1, 1, 1], "A/y": [2, 0, 1, 1], B: [2, 2, 0, 0] },
      ],
      [
        "notes removed",
        { "A/1.md": "1", "A/y/2.md": "2", "B/3.md": "3", "B/p.png": "p" },
        { A: [2, 1, 1, 0], "A/y": [1, 0, 1, 0], B: [1, 1, 0, 0] },
      ],
      // A note given another id counts with the other id's state.
      [
        "a note mapped anew",
        { "A/1.md": "4", "A/y/2.md": "2", "B/3.md": "3" },
        { A: [2, 0, 1, 1], "A/y": [1, 0, 1, 0], B: [1, 1, 0, 0] },
      ],
      // A closed folder's rows stay with nothing counted; a folder only the map knew goes.
      ["everything removed", {}, { A: [0, 0, 0, 0], B: [0, 0, 0, 0] }],
    ];
    for (const [what, record, want] of steps) {
      const map = new Map(Object.entries(record));
      const got = folders(map, mapped);
      expect({ what, got }).toEqual({ what, got: { "": got[""], L: [0, 0, 0, 0], ...want } });
      // The same as the map grouped from nothing, and as the paths it changed applied.
      expect({ what, got }).toEqual({ what, got: folders(map, new MappedNotes()) });
      const keys = [...new Set([...face.keys(), ...map.keys()])].filter((k) => face.get(k) !== map.get(k));
      const before = face;
      face = face.changed(keys.map((k) => [k, map.get(k) ?? null]));
      expect({ what, got }).toEqual({ what, got: folders(face, patched, { before, after: face, keys }) });
    }
  });

  it("counts a patch of the states again where it changed, and everything when it was made on other states", () => {
    const tree = [
      { ...dir("A", []), childrenLoaded: false },
      { ...dir("B", []), childrenLoaded: false },
    ];
    const map = new Map(Object.entries({ "A/1.md": "1", "A/2.md": "2", "B/3.md": "3" }));
    const mapped = new MappedNotes();
    const sums = (states: ReadonlyMap<string, unknown>, patch: DocStatesPatch | null) => {
      const index = syncIndex(tree, () => undefined, states, unlistedNotes(tree, mapped.follow(map)), patch);
      return ["", "A", "B"].map((f) => folderSyncTitle(index.folders.get(f)!));
    };
    const first = MapFace.of<string, unknown>(Object.entries({ 1: "synced", 2: "syncing", 3: "syncing" }));
    expect(sums(first, null)).toEqual(["1 of 3 notes synced", "1 of 2 notes synced", "0 of 1 note synced"]);
    const second = first.changed([
      ["2", "synced"],
      ["3", "error"],
    ]);
    expect(sums(second, { before: first, after: second, keys: ["2", "3"] })).toEqual([
      "1 of 3 notes couldn't sync",
      "All 2 notes synced",
      "1 of 1 note couldn't sync",
    ]);
    // A patch made on other states than those counted last: all is counted again.
    const third = MapFace.of<string, unknown>(Object.entries({ 1: "syncing", 2: "synced", 3: "synced" }));
    expect(sums(third, { before: first, after: third, keys: ["3"] })).toEqual([
      "2 of 3 notes synced",
      "1 of 2 notes synced",
      "All 1 note synced",
    ]);
    // A note's state dropped.
    const fourth = third.changed([["1", null]]);
    expect(sums(fourth, { before: third, after: fourth, keys: ["1"] })[1]).toBe("1 of 2 notes synced");
  });

  it("shows each viewer once, two and a count past three", () => {
    const p = (id: string, docId: string) => ({ id, name: id.toUpperCase(), color: "#000", docId });
    expect(viewersOf(["x"], [p("a", "y")])).toBeUndefined();
    expect(viewersOf(["x", "y"], [p("a", "x"), p("a", "y"), p("b", "y")])).toMatchObject({
      more: 0,
      label: "Viewing: A, B",
    });
    const many = viewersOf(
      ["x"],
      ["a", "b", "c", "d"].map((id) => p(id, "x")),
    )!;
    expect(many.shown.map((s) => s.id)).toEqual(["a", "b"]);
    expect(many.more).toBe(2);
  });

  it("reads the channel socket's presence records as viewers, two people on one note as two", () => {
    const viewers = viewersFrom([
      { userId: "u1", docId: "x", name: "Ada", color: "#111", status: "away" },
      { userId: "u2", docId: "x", name: "", color: null, status: "editing", photo: "ab12" },
      { userId: "u3", docId: null, name: "Cy" },
      { docId: "x", name: "Nobody" },
    ]);
    expect(viewers).toEqual([
      { id: "u1", docId: "x", name: "Ada", color: "#111", status: "away" },
      { id: "u2", docId: "x", name: "Someone", color: expect.stringMatching(/^#/), photo: "ab12" },
    ]);
    expect(viewersOf(["x"], viewers)).toMatchObject({ more: 0, label: "Viewing: Ada, Someone" });
  });
});

// @vitest-environment node
import { describe, expect, it } from "vitest";
import { sweepDeadDocs, type SweepDeps } from "./sweepDeadDocs";

function deps(registry: string[], index: { [key: string]: unknown }[], prune: SweepDeps["pruneYjsDocs"]) {
  const lines: string[] = [];
  const live: string[][] = [];
  const d: SweepDeps = {
    registryDocIds: () => registry,
    listNoteTitles: async () => index,
    pruneYjsDocs: async (ids, guard) => {
      live.push([...ids].sort());
      return prune(ids, guard);
    },
    log: (m) => lines.push(m),
  };
  return { d, lines, live };
}

describe("document sweep", () => {
  it("keeps the registry's, the index's and the pinned ids, and logs what it removed", async () => {
    // The index's notes as `list_note_titles` answers them: a note's id is its document's.
    const index = [{ id: "i", path: "a.md", title: "a" }, { path: "b.md" }];
    const { d, lines, live } = deps(["r"], index, async () => ({
      docsRemoved: 2,
      updatesRemoved: 9,
      bytesReclaimed: 1_572_864,
    }));
    expect(await sweepDeadDocs(d, { epoch: 3, pinned: ["p"] })).toEqual({
      docsRemoved: 2,
      updatesRemoved: 9,
      bytesReclaimed: 1_572_864,
    });
    expect(live).toEqual([["i", "p", "r"]]);
    expect(lines).toEqual(["[crdt-gc] removed 2 dead doc(s), 9 update row(s), reclaimed 1.5 MB"]);
  });

  it("prunes nothing with no live id, and a failure skips the sweep", async () => {
    const empty = deps([], [], async () => ({}));
    expect(await sweepDeadDocs(empty.d, { epoch: 1 })).toBeNull();
    expect(empty.live).toEqual([]);
    const failing = deps(["r"], [], async () => Promise.reject(new Error("vault-mismatch")));
    expect(await sweepDeadDocs(failing.d, { epoch: 1 })).toBeNull();
    expect(failing.lines).toEqual(["[crdt-gc] sweep skipped"]);
  });
});

// @vitest-environment node
// A note (or its folder) renamed or deleted on disk on a live channel, and a teammate's edit of it
// arriving before the host has reported that, on a real `tavlen --serve` running a session of the
// real parts against one stand-in: a renamed note takes the edit at its new path and keeps its id;
// a deleted one is deleted for everyone, its copy in the trash holding the edit; neither comes back
// at the old path. The same when the host's index has already forgotten the old path as the edit
// comes (it does so before it reports), and when what comes in place of the host's report is its
// rescan of the channel after it lost track of changes.
import { existsSync, renameSync, rmSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { getNoteMeta } from "../native/commands";
import type { LocalFileChange } from "./channelSyncSession";
import { computerPerTest, fileText, notesOnDisk, trashed, untilSettled, type Computer } from "./testing/assembledHosts";
import { until } from "./testing/standinFixture";

const NOTES: Record<string, string> = {
  "Projects/plan.md": "plan\n",
  "Projects/other.md": "other\n",
  "top.md": "top\n",
};
const EDITED = "plan\nfrom a teammate\n";

const { channel, computer } = computerPerTest();

/** What the host reports after its rescan: the whole channel, then the notes gone and new, by path. */
function rescanReport(before: string[], after: string[]): LocalFileChange[] {
  const changes: LocalFileChange[] = [
    ...before.filter((path) => !after.includes(path)).map((path) => ({ path, kind: "removed" })),
    ...after.filter((path) => !before.includes(path)).map((path) => ({ path, kind: "modified" })),
  ];
  return [{ path: "", kind: "tree" }, ...changes.sort((x, y) => (x.path < y.path ? -1 : 1))];
}

/**
 * A channel whose notes computer A holds on disk and in their histories (downloaded earlier, so no
 * file of the start is new), and `change` made on A's disk with the teammate's edit of the plan
 * sent at once: the host reports the change only after its quiet period, while the edit comes
 * over the channel socket within milliseconds. With `report` "held", the host's report reaches the
 * session only once the index has forgotten the plan's old path and the edit has had 2 s to come;
 * with "rescan", what reaches it then is the report of the host's rescan of the channel (its
 * watcher's queue overflowed): the whole channel changed, and each note it found gone or new.
 */
async function editOvertaking(change: (folder: string) => void, report: "" | "held" | "rescan" = "") {
  const reportHeld = report !== "";
  const ch = await channel(NOTES);
  const listed = () => new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
  const ids = listed();
  const a: Computer = await computer(ch, NOTES);
  // The start's passes have ended too: a pass that reads the tree in the moment of the change is a
  // case of its own.
  await untilSettled(a, ch, NOTES, ids);
  const planId = [...ids].find(([, path]) => path === "Projects/plan.md")![0];
  const session = a.assembled.session;
  const deliver = session.handleLocalFilesChanged.bind(session);
  const held: LocalFileChange[][] = [];
  if (reportHeld) session.handleLocalFilesChanged = (changes) => void held.push(changes);
  change(a.folder);
  const indexed = () => a.as(() => getNoteMeta("Projects/plan.md", a.epoch)).catch(() => null);
  for (const end = Date.now() + 20_000; reportHeld && (await indexed()) !== null;) {
    if (Date.now() > end) throw new Error("timed out waiting for the index to forget the plan's old path");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  ch.standin.docs.setText(planId, EDITED);
  if (reportHeld) {
    await new Promise((resolve) => setTimeout(resolve, 2_000));
    session.handleLocalFilesChanged = deliver;
    if (report === "rescan") a.as(() => deliver(rescanReport(Object.keys(NOTES), notesOnDisk(a.folder))));
    else for (const changes of held) a.as(() => deliver(changes));
  }
  /** Waits for `agreed`, then for the delete drain, and then a while: nothing may change after. */
  const settle = async (agreed: () => boolean) => {
    // The edit may wait for the held report (2 s), then the delete drain's judgement (up to 15 s),
    // and a busy machine stretches each step.
    await until(agreed, "the disk and the server agreeing", 60_000);
    await a.as(() => a.assembled.session.whenDeletesSettled());
    await new Promise((resolve) => setTimeout(resolve, 3_000));
  };
  return { a, ids, planId, listed, settle };
}

describe("a change on disk that a teammate's edit overtakes", { timeout: 150_000 }, () => {
  const toArchive = (path: string) => path.replace(/^Projects\//, "Archive/");
  it.each([
    ["the note", "", "Projects/plan.md", "Projects/renamed.md", (path: string) => path, ""],
    ["its folder", "", "Projects", "Archive", toArchive, ""],
    [
      "the note",
      " after the index forgot it",
      "Projects/plan.md",
      "Projects/renamed.md",
      (path: string) => path,
      "held",
    ],
    ["its folder", " after the index forgot it", "Projects", "Archive", toArchive, "held"],
    ["the note", " reported by a rescan", "Projects/plan.md", "Projects/renamed.md", (path: string) => path, "rescan"],
    ["its folder", " reported by a rescan", "Projects", "Archive", toArchive, "rescan"],
  ] as const)(
    "renaming %s%s: the edit lands at the new path and nothing comes back at the old one",
    async (_what, _when, from, to, moved, report) => {
      const { a, ids, planId, listed, settle } = await editOvertaking(
        (folder) => renameSync(join(folder, from), join(folder, to)),
        report,
      );
      const newPlan = moved(from === "Projects/plan.md" ? to : "Projects/plan.md");
      const expected = Object.keys(NOTES)
        .map((path) => (path === "Projects/plan.md" ? newPlan : moved(path)))
        .sort();
      await settle(
        () =>
          fileText(a, newPlan) === EDITED &&
          JSON.stringify(notesOnDisk(a.folder)) === JSON.stringify(expected) &&
          listed().get(planId) === newPlan,
      );
      expect(notesOnDisk(a.folder)).toEqual(expected);
      expect(existsSync(join(a.folder, from))).toBe(false);
      expect(fileText(a, newPlan)).toBe(EDITED);
      const after = listed();
      expect(after.size).toBe(ids.size);
      for (const [docId, path] of ids) expect(after.get(docId)).toBe(docId === planId ? newPlan : moved(path));
      expect(trashed(a).size).toBe(0);
    },
  );

  it.each([
    ["", ""],
    [" after the index forgot it", "held"],
    [" reported by a rescan", "rescan"],
  ] as const)(
    "deleting the note%s: it is deleted for everyone with a copy holding the edit kept, and not made again",
    async (_when, report) => {
      const { a, ids, planId, listed, settle } = await editOvertaking(
        (folder) => rmSync(join(folder, "Projects/plan.md")),
        report,
      );
      await settle(() => !listed().has(planId));
      expect(notesOnDisk(a.folder)).toEqual(["Projects/other.md", "top.md"]);
      expect(listed().size).toBe(ids.size - 1);
      // The copy holds the teammate's edit, which was deleted with the note for everyone.
      expect([...trashed(a)]).toEqual([["Projects/plan.md", EDITED]]);
    },
  );
});

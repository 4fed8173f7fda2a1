// @vitest-environment node
// A note (or its folder) renamed on disk on a live channel, and a teammate's edit of it arriving
// before the host has reported the rename, on a real `tavlen --serve` running a session of the
// real parts against one stand-in: the edit is written at the new path, the old path is not made
// again, and the note keeps its id.
import { existsSync, readdirSync, renameSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { computerPerTest, fileText, trashed, type Computer } from "./testing/assembledHosts";
import { until } from "./testing/standinFixture";

const NOTES: Record<string, string> = {
  "Projects/plan.md": "plan\n",
  "Projects/other.md": "other\n",
  "top.md": "top\n",
};

const { channel, computer } = computerPerTest();

/** Channel-relative paths of the notes in a computer's folder (its .context left out). */
function notesOnDisk(folder: string): string[] {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile() && e.name.endsWith(".md"))
    .map((e) => join(e.parentPath, e.name).slice(folder.length + 1))
    .filter((path) => !path.startsWith(".context/"))
    .sort();
}

describe("a rename on disk that a teammate's edit overtakes", { timeout: 90_000 }, () => {
  it.each([
    ["the note", "Projects/plan.md", "Projects/renamed.md", (path: string) => path],
    ["its folder", "Projects", "Archive", (path: string) => path.replace(/^Projects\//, "Archive/")],
  ])(
    "renaming %s: the edit lands at the new path and nothing comes back at the old one",
    async (_what, from, to, moved) => {
      const ch = await channel(NOTES);
      const listed = () => new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
      const ids = listed();
      // The files are on disk already (the channel downloaded earlier): no file of the start is new.
      const a: Computer = await computer(ch, NOTES);
      await until(
        () =>
          Object.entries(NOTES).every(([path, text]) => fileText(a, path) === text) &&
          [...ids].every(
            ([docId, path]) =>
              a.assembled.registry.pathForDocId(docId) === path && a.assembled.store.stateVector(docId) !== null,
          ) &&
          a.assembled.store.pendingColdDocs().length === 0,
        "the channel on disk, in the registry and in the notes' histories",
        60_000,
      );
      const planId = [...ids].find(([, path]) => path === "Projects/plan.md")![0];
      const newPlan = moved(from === "Projects/plan.md" ? to : "Projects/plan.md");

      // The rename, then at once the teammate's edit: the host reports the rename only after its
      // quiet period, while the edit comes over the channel socket within milliseconds.
      renameSync(join(a.folder, from), join(a.folder, to));
      const edited = "plan\nfrom a teammate\n";
      ch.standin.docs.setText(planId, edited);

      const expected = Object.keys(NOTES)
        .map((path) => (path === "Projects/plan.md" ? newPlan : moved(path)))
        .sort();
      const agreed = () =>
        fileText(a, newPlan) === edited &&
        JSON.stringify(notesOnDisk(a.folder)) === JSON.stringify(expected) &&
        listed().get(planId) === newPlan;
      await until(agreed, "the edited note at its new path, on disk and on the server", 30_000);
      await a.as(() => a.assembled.session.whenDeletesSettled());
      // A while later nothing has come back at the old path, and no note was added or deleted.
      await new Promise((resolve) => setTimeout(resolve, 3_000));
      expect(notesOnDisk(a.folder)).toEqual(expected);
      expect(existsSync(join(a.folder, from))).toBe(false);
      expect(fileText(a, newPlan)).toBe(edited);
      const after = listed();
      expect(after.size).toBe(ids.size);
      for (const [docId, path] of ids) expect(after.get(docId)).toBe(docId === planId ? newPlan : moved(path));
      expect(trashed(a).size).toBe(0);
    },
  );
});

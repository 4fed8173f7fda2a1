// @vitest-environment node
// A folder of notes renamed on disk by another program while the channel was closed, or as a
// reloaded page's session of it starts, on a real `tavlen --serve` running a session of the real
// parts against one stand-in: when the channel opens again its notes move under their ids, and the
// folders of the old name leave the server and do not come back on disk.
import { existsSync, renameSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { Channel } from "./testing/channelSocketFixture";
import {
  computerPerTest,
  listedOnceSettled,
  type Computer,
  notesOnDisk,
  serverFolders,
  trashed,
  untilSettled,
} from "./testing/assembledHosts";

const NOTES = {
  "Lane.md": "lane words\n",
  "Garden/Thyme.md": "thyme words\n",
  "Garden/Beds/Birch.md": "birch\n",
  "Garden/Beds/Yew.md": "yew words\n",
};

const { channel, computer } = computerPerTest();

describe("a folder renamed on disk while the channel was closed", { timeout: 120_000 }, () => {
  // A note of the folder renamed too leaves too few of its notes where they were for the folder to
  // be taken for moved: its notes are found moved one by one.
  it.each([
    ["the top folder renamed", "Garden", "Yard", false, ["Yard", "Yard/Beds"]],
    ["the top folder renamed, a note in it renamed first", "Garden", "Yard", true, ["Yard", "Yard/Beds"]],
    [
      "the inner folder renamed, a note in it renamed first",
      "Garden/Beds",
      "Garden/Rows",
      true,
      ["Garden", "Garden/Rows"],
    ],
  ])(
    "%s: its notes keep their ids and the old folders are gone for good",
    async (_, from, to, noteRenamed, folders) => {
      const ch = await channel(NOTES);
      const ids = new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.relPath, n.docId]));
      const renamed = (path: string) =>
        noteRenamed && path === "Garden/Beds/Birch.md" ? "Garden/Beds/Curlew.md" : path;
      const a = await computer(ch, NOTES);
      await untilSettled(a, ch, NOTES, new Map([...ids].map(([path, docId]) => [docId, path])));
      await a.as(() => a.assembled.session.stop());
      if (noteRenamed)
        renameSync(join(a.folder, "Garden/Beds/Birch.md"), join(a.folder, renamed("Garden/Beds/Birch.md")));
      renameSync(join(a.folder, from), join(a.folder, to));
      await a.restart();
      const moved = (at: string) => {
        const path = renamed(at);
        return path.startsWith(`${from}/`) ? `${to}${path.slice(from.length)}` : path;
      };
      await expectMovedUnderIds(a, ch, ids, moved, from, folders);
    },
  );
});

describe("a folder and a note in it renamed on disk as a reloaded page's start begins", { timeout: 120_000 }, () => {
  // Renamed as the start asks for the tree, its pass finds the files at their new names before the
  // host has taken the renames into its index; 300 ms in, the host reports them while the start runs.
  it.each([
    ["the note renamed first, as the start reads the tree", true, null],
    ["the folder renamed first, as the start reads the tree", false, null],
    ["the note renamed first, 300 ms into the start", true, 300],
  ])("%s: its notes keep their ids and nothing is trashed", async (_, noteFirst, delay) => {
    const ch = await channel(NOTES);
    const ids = new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.relPath, n.docId]));
    let folder = "";
    const renameAll = () => {
      const note = (dir: string) => renameSync(join(folder, dir, "Beds/Birch.md"), join(folder, dir, "Beds/Curlew.md"));
      if (noteFirst) note("Garden");
      renameSync(join(folder, "Garden"), join(folder, "Yard"));
      if (!noteFirst) note("Yard");
    };
    const reload = { armed: false, renamed: Promise.resolve() };
    const a = await computer(ch, NOTES, {
      beforeCommand: (name) => {
        if (!reload.armed || name !== "list_tree") return;
        reload.armed = false;
        if (delay === null) renameAll();
        else reload.renamed = new Promise((resolve) => setTimeout(() => resolve(renameAll()), delay));
      },
    });
    folder = a.folder;
    await untilSettled(a, ch, NOTES, new Map([...ids].map(([path, docId]) => [docId, path])));
    reload.armed = true;
    await a.restart();
    await reload.renamed;
    const moved = (path: string) =>
      (path === "Garden/Beds/Birch.md" ? "Garden/Beds/Curlew.md" : path).replace(/^Garden\//, "Yard/");
    await expectMovedUnderIds(a, ch, ids, moved, "Garden", ["Yard", "Yard/Beds"]);
  });
});

/**
 * The channel lists each note (relPath → id in `ids`) under its id at `moved(relPath)`, and no more,
 * with these folders on the server; the disk holds the notes there, nothing at `from`, and no trash.
 */
async function expectMovedUnderIds(
  a: Computer,
  ch: Channel,
  ids: Map<string, string>,
  moved: (path: string) => string,
  from: string,
  folders: string[],
): Promise<void> {
  const expected = [...ids].map(([path, docId]) => [moved(path), docId]).sort((x, y) => (x[0] < y[0] ? -1 : 1));
  expect(await listedOnceSettled(a, ch, expected)).toEqual(expected);
  expect(serverFolders(ch)).toEqual(folders);
  expect(notesOnDisk(a.folder)).toEqual(expected.map(([path]) => path));
  expect(existsSync(join(a.folder, from))).toBe(false);
  expect([...trashed(a).keys()]).toEqual([]);
}

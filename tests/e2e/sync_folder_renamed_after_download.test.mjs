// In a synced channel, a folder renamed in the tree as soon as the status line first says "In sync"
// after the download: the server moves its notes (each kept once, at its new path, as the same
// note) and nothing is put in the trash. Renamed before the sync had mapped the channel's folders,
// it went to the server as deletes of the notes and new notes at the new paths.
import fs from "node:fs";
import path from "node:path";
import { expect } from "./fixtures.mjs";
import { testGardenRenamed } from "./gardenRenamed.mjs";

testGardenRenamed(
  "a folder renamed right after the download is moved on the server with its notes",
  async () => {},
  async (page, folder, listed, _textOf, standin) => {
    const folders = [...standin.state.folders.values()]
      .map((f) => f.path)
      .sort();
    expect(folders).toEqual(["Yard", "Yard/Beds"]);
    await expect(page.locator(".sidebar-header .sync-chip")).toHaveText(
      "In sync",
    );
    expect([...listed().values()].sort()).toEqual([
      "Home.md",
      "Yard/Alder.md",
      "Yard/Beds/Cedar.md",
    ]);
    expect(fs.existsSync(path.join(folder, ".context/trash"))).toBe(false);
  },
);

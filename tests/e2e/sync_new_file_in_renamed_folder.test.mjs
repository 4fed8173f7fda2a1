// In a synced channel, a folder renamed in the tree and then given new notes by another program
// (one in a subfolder it carried, one in a new subfolder): the new notes reach the server at once,
// each listed once at its path with its text, and the status line says "In sync" only then. For
// two minutes after the rename such notes were taken for the moved ones and never sent.
import fs from "node:fs";
import path from "node:path";
import { expect } from "./fixtures.mjs";
import { testGardenRenamed } from "./gardenRenamed.mjs";

const ADDED = {
  "Yard/Beds/Outer.md": "outer words\n",
  "Yard/Sheds/Shed.md": "shed words\n",
};

/** The folders of the channel's sync record on disk (path → id), or {} while it has none. */
function recordedFolders(folder) {
  try {
    return (
      JSON.parse(
        fs.readFileSync(path.join(folder, ".context/config.json"), "utf8"),
      ).folders ?? {}
    );
  } catch {
    return {};
  }
}

testGardenRenamed(
  "notes another program writes into a folder just renamed in the tree reach the server, once each, with their text",
  // Renamed once the sync knows the folders, so that the rename is sent as a move of them.
  (folder) =>
    expect
      .poll(() => Object.keys(recordedFolders(folder)).sort(), {
        timeout: 30_000,
      })
      .toEqual(["Garden", "Garden/Beds"]),
  async (page, folder, listed, textOf, standin) => {
    for (const [relPath, text] of Object.entries(ADDED)) {
      fs.mkdirSync(path.dirname(path.join(folder, relPath)), {
        recursive: true,
      });
      fs.writeFileSync(path.join(folder, relPath), text);
    }
    // Well within the two minutes the notes were held back for.
    const serverNotes = () =>
      [...listed()]
        .filter(([, p]) => p in ADDED)
        .map(([docId, p]) => [p, textOf(docId)])
        .sort();
    await expect
      .poll(serverNotes, { timeout: 30_000 })
      .toEqual(Object.entries(ADDED).sort());
    expect([...listed().values()].sort()).toEqual(
      [
        "Home.md",
        "Yard/Alder.md",
        "Yard/Beds/Cedar.md",
        ...Object.keys(ADDED),
      ].sort(),
    );
    const folders = new Map(
      [...standin.state.folders.values()].map((f) => [f.path, f]),
    );
    expect(folders.get("Yard/Sheds")?.parentId).toBe(folders.get("Yard")?.id);
    await expect(page.locator(".sidebar-header .sync-chip")).toHaveText(
      "In sync",
    );
    expect(fs.existsSync(path.join(folder, ".context/trash"))).toBe(false);
  },
);

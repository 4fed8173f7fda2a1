// In a synced channel, a folder renamed in the tree and then given new notes by another program
// (one in a subfolder it carried, one in a new subfolder): the new notes reach the server at once,
// each listed once at its path with its text, and the status line says "In sync" only then. For
// two minutes after the rename such notes were taken for the moved ones and never sent.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { treeItem } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const NOTES = {
  "Home.md": "# Home\n",
  "Garden/Alder.md": "alder words\n",
  "Garden/Beds/Cedar.md": "cedar words\n",
};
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

test("notes another program writes into a folder just renamed in the tree reach the server, once each, with their text", ({
  page,
  consoleLines,
}) => {
  test.slow();
  return withSyncedChannel(
    page,
    consoleLines,
    NOTES,
    "Home.md",
    async (folder, listed, textOf, standin) => {
      const idOf = (relPath) =>
        [...listed()].find(([, p]) => p === relPath)?.[0];
      const moved = {
        "Yard/Alder.md": idOf("Garden/Alder.md"),
        "Yard/Beds/Cedar.md": idOf("Garden/Beds/Cedar.md"),
      };
      // Renamed once the sync knows the folders, so that the rename is sent as a move of them.
      await expect
        .poll(() => Object.keys(recordedFolders(folder)).sort(), {
          timeout: 30_000,
        })
        .toEqual(["Garden", "Garden/Beds"]);
      await treeItem(page, "Garden").focus();
      await page.keyboard.press("F2");
      const field = page.locator(".sidebar-tree-wrap input");
      await expect(field).toBeFocused();
      await field.fill("Yard");
      await page.keyboard.press("Enter");
      await expect
        .poll(() => [...listed().values()].sort())
        .toEqual(["Home.md", "Yard/Alder.md", "Yard/Beds/Cedar.md"]);
      for (const [relPath, docId] of Object.entries(moved))
        expect(idOf(relPath)).toBe(docId);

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
        ["Home.md", ...Object.keys(ADDED), ...Object.keys(moved)].sort(),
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
});

// In a synced channel, the note on screen renamed on disk by another program, typed in after the
// rename and left for another note before the sync has judged the removal: the note still counts
// as renamed, not deleted. Its tab follows the file, the words typed end in the renamed file and
// on the server under the note's id, and nothing is set aside in the trash.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { filesIn, openNote } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const NOTES = { "Cedar.md": "cedar\n", "Other.md": "# Other\n" };

test("a synced note renamed on disk, typed in and left at once, follows its file with what was typed", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  await withSyncedChannel(
    page,
    consoleLines,
    NOTES,
    "Other.md",
    async (folder, listed, textOf) => {
      const cedarId = [...listed()].find(([, p]) => p === "Cedar.md")[0];
      // Pressed on the editor: it takes the focus and the cursor goes to the end.
      await (await openNote(page, "Cedar.md")).press("Control+End");
      await page.keyboard.type(" one ");
      fs.renameSync(
        path.join(folder, "Cedar.md"),
        path.join(folder, "Lark1.md"),
      );
      await page.waitForTimeout(300);
      await page.keyboard.type(" two ");
      // Another note opens before the sync has judged the removal.
      await openNote(page, "Other.md");

      const moved = [
        ["Lark1.md", "cedar\n one  two "],
        ["Other.md", NOTES["Other.md"]],
      ];
      await expect
        .poll(() => filesIn(folder), { timeout: 30_000 })
        .toEqual(moved);
      const onServer = () =>
        [...listed()].map(([id, at]) => [at, textOf(id)]).sort();
      await expect.poll(onServer, { timeout: 30_000 }).toEqual(moved);
      expect(listed().get(cedarId)).toBe("Lark1.md");
      const tabs = page
        .getByRole("tablist", { name: "Open files" })
        .getByRole("tab");
      await expect
        .poll(() => tabs.evaluateAll((all) => all.map((t) => t.title).sort()))
        .toEqual(["Lark1.md", "Other.md"]);
      expect(fs.existsSync(path.join(folder, ".context/trash"))).toBe(false);
      expect(
        consoleLines.filter((l) =>
          /was deleted on disk|deleted on disk; copy kept/.test(l.text),
        ),
      ).toEqual([]);
    },
  );
});

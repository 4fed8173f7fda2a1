// The row of the note already open, clicked or given Enter in the file tree, puts the keyboard in
// that note's editor, as opening any other note does: the next keys land in the note on disk,
// where they stayed in the tree.
import fs from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures.mjs";
import { treeItem, withNoteOnPage } from "./channelOnPage.mjs";

for (const { how, activate } of [
  { how: "a click", activate: (row) => row.click() },
  {
    how: "Enter",
    activate: async (row) => {
      await row.focus();
      await row.press("Enter");
    },
  },
]) {
  test(`${how} on the open note's row gives its editor the keyboard`, async ({
    page,
  }) => {
    const notes = { "Plan.md": "# Plan\n", "Zed.md": "# Zed\n" };
    await withNoteOnPage(page, notes, "Plan.md", async (folder, editor) => {
      const row = treeItem(page, "Plan.md");
      await row.focus();
      await expect(row).toBeFocused();
      await activate(row);
      await expect(editor).toBeFocused();
      await page.keyboard.press("Control+End");
      await page.keyboard.type("typed after");
      await expect
        .poll(() => fs.readFileSync(path.join(folder, "Plan.md"), "utf8"))
        .toContain("typed after");
      expect(fs.readFileSync(path.join(folder, "Zed.md"), "utf8")).toBe(
        "# Zed\n",
      );
    });
  });
}

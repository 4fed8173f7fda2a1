// Words typed at once after a rename's Enter in the note's title, before the person goes on to
// the next tab with Ctrl+Tab while the rename still runs, go into the renamed note at its new
// name, on disk and for a synced channel on the server; the keys typed after go to the note that
// opens, and no line says anything was not typed.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, withNoteOnPage } from "./channelOnPage.mjs";
import { holdCommand } from "./pageObjects.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const NOTES = { "A.md": "a\n", "B.md": "b\n" };
const fileText = (folder, name) => {
  const file = path.join(folder, name);
  return fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null;
};

/** The channel the notes are in, with A.md open: `use` gets its folder and the server's text of a note (null when kept here). */
const channels = {
  kept: (page, consoleLines, use) =>
    withNoteOnPage(page, NOTES, "A.md", (folder) => use(folder, null)),
  synced: (page, consoleLines, use) =>
    withSyncedChannel(
      page,
      consoleLines,
      NOTES,
      "A.md",
      async (folder, listed, text) => {
        await openNote(page, "A.md");
        await use(folder, (relPath) => {
          const docId = [...listed()].find(([, at]) => at === relPath)?.[0];
          return docId === undefined ? null : text(docId);
        });
      },
    ),
};

for (const channel of Object.keys(channels)) {
  test(`words typed after a title rename's Enter, then Ctrl+Tab at once, go into the renamed note in a ${channel} channel`, async ({
    page,
    consoleLines,
  }) => {
    await channels[channel](page, consoleLines, async (folder, serverText) => {
      await openNote(page, "B.md");
      const title = page.getByRole("textbox", { name: "Note name" });
      await title.click();
      await page.keyboard.press("Control+a");
      await page.keyboard.type("Bee");
      // The rename lands only once the person has gone on to the other note.
      const release = await holdCommand(page, "rename_path", "Bee");
      await page.keyboard.press("Enter");
      await page.keyboard.type("words", { delay: 20 });
      await page.keyboard.press("Control+Tab");
      await page.keyboard.type("more", { delay: 20 });
      release();
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "A.md",
      );
      await expect(
        page.locator(".editor-column .cm-content").first(),
      ).toBeFocused();
      await page.keyboard.press("Control+s");
      await expect.poll(() => fileText(folder, "A.md")).toBe("morea\n");
      await expect.poll(() => fileText(folder, "Bee.md")).toBe("wordsb\n");
      expect(fileText(folder, "B.md")).toBe(null);
      if (serverText !== null)
        await expect.poll(() => serverText("Bee.md")).toBe("wordsb\n");
      // The note opened again shows them, once.
      const bee = await openNote(page, "Bee.md");
      await expect(
        bee.locator(".cm-line", { hasText: /^wordsb$/ }),
      ).toHaveCount(1);
      await expect(
        page.getByText("wasn't typed", { exact: false }),
      ).toHaveCount(0);
    });
  });
}

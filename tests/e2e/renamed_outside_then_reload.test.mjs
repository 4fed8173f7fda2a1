// The open note of a synced channel renamed on disk by another program, a word typed into it and the
// page reloaded at once, before the sync has told the rename from a delete: after the reload the
// note is the same note at its new name (its id on the server kept), it holds the word in its file
// and on the server, and it is open again. Nothing goes to the trash and the old name stays gone.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const NOTES = { "Plan.md": "# Plan\n\nfirst line\n", "Other.md": "# Other\n" };
const WORD = "movedword";

for (const [when, waitMs] of [
  ["at once", 0],
  ["a moment later", 1_500],
]) {
  test(`a synced note renamed on disk, typed in ${when} and reloaded, opens again at its new name as the same note with the word`, async ({
    page,
    consoleLines,
  }) => {
    test.slow();
    await withSyncedChannel(
      page,
      consoleLines,
      NOTES,
      "Other.md",
      async (folder, listed, serverText) => {
        const planId = [...listed()].find(([, at]) => at === "Plan.md")[0];
        await openNote(page, "Plan.md");
        const editor = page
          .locator(".editor-column[data-path] .cm-content")
          .first();
        await editor.click();
        await page.keyboard.press("Control+End");

        fs.renameSync(
          path.join(folder, "Plan.md"),
          path.join(folder, "Moved.md"),
        );
        if (waitMs > 0) await page.waitForTimeout(waitMs);
        await page.keyboard.type(WORD, { delay: 20 });
        await page.evaluate(() => (window.beforeReload = true));
        await page.keyboard.press("Control+r");
        await page.waitForFunction(() => window.beforeReload !== true);

        await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
          "data-path",
          "Moved.md",
          {
            timeout: 30_000,
          },
        );
        await expect(editor).toContainText(WORD);
        await expect
          .poll(() => listed().get(planId), { timeout: 20_000 })
          .toBe("Moved.md");
        const wanted = `${NOTES["Plan.md"]}${WORD}`;
        await expect
          .poll(() => fs.readFileSync(path.join(folder, "Moved.md"), "utf8"), {
            timeout: 20_000,
          })
          .toBe(wanted);
        await expect
          .poll(() => serverText(planId), { timeout: 20_000 })
          .toBe(wanted);
        expect(listed().size).toBe(2);
        expect(fs.existsSync(path.join(folder, "Plan.md"))).toBe(false);
        expect(fs.existsSync(path.join(folder, ".context/trash"))).toBe(false);
      },
    );
  });
}

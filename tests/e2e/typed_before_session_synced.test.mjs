// Words typed into a synced note whose live session has not yet synced with the server (the
// person went on at once with Ctrl+Tab) reach the server once the session is gone: the note's
// file and stored copy held them, so a check of the file against that copy found nothing to send.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const NOTES = { "A.md": "a\n", "B.md": "b\n", "C.md": "c\n" };

test("words typed in a note before its live session synced, then Ctrl+Tab, reach the server", async ({
  page,
  consoleLines,
}) => {
  await withSyncedChannel(
    page,
    consoleLines,
    NOTES,
    "A.md",
    async (folder, listed, text) => {
      const docOf = (relPath) =>
        [...listed()].find(([, at]) => at === relPath)?.[0];
      await openNote(page, "A.md");
      await openNote(page, "B.md");
      await (await openNote(page, "C.md")).click();
      // A's live session waits for its token until the person has gone on from A.
      let asked = false;
      let release;
      const released = new Promise((resolve) => (release = resolve));
      await page.route(/\/api\/sync-token$/, async (route) => {
        if ((route.request().postData() ?? "").includes(docOf("A.md"))) {
          asked = true;
          await released;
        }
        await route.continue();
      });
      await page.keyboard.press("Control+Tab");
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "A.md",
      );
      await expect(
        page.locator(".editor-column .cm-content").first(),
      ).toBeFocused();
      await page.keyboard.type("words ");
      await expect(
        page.locator(".editor-column .cm-content").first(),
      ).toContainText("words a");
      await expect.poll(() => asked).toBe(true);
      await page.keyboard.press("Control+Tab");
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "B.md",
      );
      release();
      await expect
        .poll(() => fs.readFileSync(path.join(folder, "A.md"), "utf8"))
        .toBe("words a\n");
      await expect
        .poll(() => text(docOf("A.md")), { timeout: 20_000 })
        .toBe("words a\n");
      expect(text(docOf("B.md"))).toBe("b\n");
    },
  );
});

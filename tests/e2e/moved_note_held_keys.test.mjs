// Keys typed while the open note reopens at the name it was given on disk are held for that note:
// another note the person opens meanwhile does not take them, and a line says they were not typed.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, treeItem, withChannelOnPage } from "./channelOnPage.mjs";

const NOTES = { "Projects/Plan.md": "# Plan\n\nfirst line\n", "Other.md": "# Other\n" };

test("keys held for a note renamed on disk are not typed into another note opened before it reopens", async ({
  page,
}) => {
  await withChannelOnPage(page, NOTES, async (folder) => {
    const editor = await openNote(page, "Projects/Plan.md");
    await editor.click();
    // The reopening at the new name waits on the host until the other note is open.
    let asked = false;
    let release;
    const released = new Promise((done) => (release = done));
    await page.route(/\/ipc\/note_exists$/, async (route) => {
      if (JSON.parse(route.request().postData()).path === "Projects/Plan B.md") {
        asked = true;
        await released;
      }
      await route.continue().catch(() => undefined);
    });
    fs.renameSync(path.join(folder, "Projects/Plan.md"), path.join(folder, "Projects/Plan B.md"));
    await expect.poll(() => asked, { timeout: 15_000 }).toBe(true);
    await page.keyboard.type("held", { delay: 20 });
    await treeItem(page, "Other.md").click();
    const other = page.locator(".editor-column .cm-content").first();
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", "Other.md");
    await expect(other).toBeFocused();
    await expect(page.getByText("What you typed while the note reopened wasn't typed: “held”")).toBeVisible();
    release();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("typed", { delay: 20 });
    await page.keyboard.press("Control+s");
    await expect.poll(() => fs.readFileSync(path.join(folder, "Other.md"), "utf8")).toBe("# Other\ntyped");
    expect(fs.readFileSync(path.join(folder, "Projects/Plan B.md"), "utf8")).toBe(NOTES["Projects/Plan.md"]);
  });
});

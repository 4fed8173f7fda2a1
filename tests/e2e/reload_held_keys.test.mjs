// Keys held for the note's editor while it is not on screen (the note reopening at its new name
// after a rename on disk) and Ctrl+R pressed meanwhile: they go with the page to the reloaded one
// and land in the note, where the cursor was.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, withChannelOnPage } from "./channelOnPage.mjs";

const NOTES = {
  "Projects/Plan.md": "# Plan\n\nfirst line\n",
  "Other.md": "# Other\n",
};

test("keys typed while the open note reopens at its new name, then Ctrl+R, land in the renamed note", async ({
  page,
}) => {
  await withChannelOnPage(page, NOTES, async (folder) => {
    await openNote(page, "Projects/Plan.md");
    const editor = page.locator(".editor-column .cm-content").first();
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("before", { delay: 20 });
    const wanted = `${NOTES["Projects/Plan.md"]}before`;
    await expect
      .poll(() =>
        fs.readFileSync(path.join(folder, "Projects/Plan.md"), "utf8"),
      )
      .toBe(wanted);

    // The reopening at the new name waits on the host for a while.
    let asked = false;
    await page.route(/\/ipc\/note_exists$/, async (route) => {
      if (
        !asked &&
        JSON.parse(route.request().postData()).path === "Projects/Plan B.md"
      ) {
        asked = true;
        await new Promise((done) => setTimeout(done, 3000));
      }
      await route.continue().catch(() => undefined);
    });
    fs.renameSync(
      path.join(folder, "Projects/Plan.md"),
      path.join(folder, "Projects/Plan B.md"),
    );
    await expect.poll(() => asked, { timeout: 15_000 }).toBe(true);
    await page.keyboard.type(" held", { delay: 20 });
    await page.evaluate(() => (window.beforeReload = true));
    await page.keyboard.press("Control+r");
    await page.waitForFunction(() => window.beforeReload !== true);
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Projects/Plan B.md",
    );
    await expect(
      page.locator(".editor-column .cm-content").first(),
    ).toBeFocused();
    await page.keyboard.type(" after", { delay: 20 });
    const file = () =>
      fs.readFileSync(path.join(folder, "Projects/Plan B.md"), "utf8");
    await expect.poll(file).toBe(`${wanted} held after`);
    expect(fs.existsSync(path.join(folder, "Projects/Plan.md"))).toBe(false);
  });
});

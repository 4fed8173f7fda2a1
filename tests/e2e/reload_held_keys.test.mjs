// Keys held for the note's editor while it is not on screen (the note reopening at its new name
// after a rename on disk) and Ctrl+R pressed meanwhile: they go with the page to the reloaded one
// and land in the note, where the cursor was. The reloaded page's own hold leaves keys typed into
// another field (search) to that field.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, withChannelOnPage } from "./channelOnPage.mjs";

const NOTES = {
  "Projects/Plan.md": "# Plan\n\nfirst line\n",
  "Other.md": "# Other\n",
};
const WANTED = `${NOTES["Projects/Plan.md"]}before`;

/** Opens Projects/Plan.md and types "before" at its end until its file holds it. */
async function typedBefore(page, folder) {
  await openNote(page, "Projects/Plan.md");
  await page.locator(".editor-column .cm-content").first().click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("before", { delay: 20 });
  await expect
    .poll(() => fs.readFileSync(path.join(folder, "Projects/Plan.md"), "utf8"))
    .toBe(WANTED);
}

test("keys typed while the open note reopens at its new name, then Ctrl+R, land in the renamed note", async ({
  page,
}) => {
  await withChannelOnPage(page, NOTES, async (folder) => {
    await typedBefore(page, folder);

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
    await expect.poll(file).toBe(`${WANTED} held after`);
    expect(fs.existsSync(path.join(folder, "Projects/Plan.md"))).toBe(false);
  });
});

test("after Ctrl+R, keys typed into the search field before the note shows stay in the field", async ({
  page,
}) => {
  await withChannelOnPage(page, NOTES, async (folder) => {
    await typedBefore(page, folder);
    const file = () =>
      fs.readFileSync(path.join(folder, "Projects/Plan.md"), "utf8");

    // The reloaded page's opening of the note waits on the host for a while.
    let slow = false;
    await page.route(/\/ipc\/note_exists$/, async (route) => {
      if (slow) await new Promise((done) => setTimeout(done, 5000));
      await route.continue().catch(() => undefined);
    });
    await page.evaluate(() => (window.beforeReload = true));
    slow = true;
    await page.keyboard.press("Control+r");
    await page.waitForFunction(() => window.beforeReload !== true);
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toBeVisible();
    await page.keyboard.press("Control+f");
    const field = page
      .getByRole("dialog", { name: "Search notes" })
      .getByRole("textbox", { name: "Search notes" });
    await expect(field).toBeFocused();
    // Typed while the page still holds keys for the note's editor, which has not shown.
    await expect(page.locator(".editor-column .cm-content")).toHaveCount(0);
    await page.keyboard.type("first", { delay: 20 });
    await expect(field).toHaveValue("first");
    slow = false;
    await page.keyboard.press("Escape");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Projects/Plan.md",
    );
    await expect(
      page.locator(".editor-column .cm-content").first(),
    ).toBeVisible();
    await page.waitForTimeout(1000);
    expect(file()).toBe(WANTED);
  });
});

test("keys typed as Ctrl+R reloads land in the note though the reloaded page takes over 10 s to show it", async ({
  page,
}) => {
  test.slow();
  await withChannelOnPage(page, NOTES, async (folder) => {
    await typedBefore(page, folder);
    let slow = false;
    await page.route(/\/ipc\/write_note$/, async (route) => {
      await new Promise((done) => setTimeout(done, 800));
      await route.continue();
    });
    await page.route(/\/ipc\/note_exists$/, async (route) => {
      if (slow) await new Promise((done) => setTimeout(done, 12_000));
      await route.continue().catch(() => undefined);
    });
    // Ctrl+R's save then has a write to wait for.
    await page.keyboard.type(" one", { delay: 30 });
    await page.evaluate(() => (window.beforeReload = true));
    slow = true;
    await page.keyboard.press("Control+r");
    await page.keyboard.type(" held", { delay: 30 });
    await page.waitForFunction(() => window.beforeReload !== true);
    await expect(
      page.locator(".editor-column .cm-content").first(),
    ).toBeFocused({ timeout: 30_000 });
    const file = () =>
      fs.readFileSync(path.join(folder, "Projects/Plan.md"), "utf8");
    await expect.poll(file).toBe(`${WANTED} one held`);
    await expect(page.getByText("wasn't typed", { exact: false })).toHaveCount(
      0,
    );
  });
});

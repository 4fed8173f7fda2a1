// Ctrl+N pressed while the page is still loading ("Loading…", before the channel is on screen):
// the note is made once the channel is open and takes the name typed meanwhile; when the start
// opens no channel, a line says no note was made and shows what was typed.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { withNoteOnPage } from "./channelOnPage.mjs";

const NOTES = { "Home.md": "home\n", "Other.md": "other\n" };
const fileText = (folder, name) => {
  const file = path.join(folder, name);
  return fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null;
};
const startOver = (page) =>
  page.waitForFunction(
    () => performance.getEntriesByName("context:boot:boot-ended").length > 0,
  );

/** The page's own reload, which keeps its cursor and keys over it for the note it showed. */
const reloadByKey = async (page) => {
  await page.evaluate(() => (window.beforeReload = true));
  await page.keyboard.press("Control+r");
  await page.waitForFunction(() => window.beforeReload !== true);
};
const reloadByBrowser = (page) => page.reload();

/** How the page reloads, and whether the note it showed is removed meanwhile (it does not open again). */
const reloads = [
  ["Ctrl+R", reloadByKey, false],
  ["Ctrl+R, the note it showed removed meanwhile", reloadByKey, true],
  ["the browser's reload", reloadByBrowser, false],
];

/**
 * Reloads the page (`reload`) with its reopening of the channel held on the host until the
 * answered release is called; with `fail`, each reopening then fails.
 */
async function reloadHeld(page, reload, fail = false) {
  let release;
  const released = new Promise((done) => (release = done));
  await page.route(/\/ipc\/open_vault$/, async (route) => {
    await released;
    if (fail)
      await route.fulfill({
        status: 400,
        contentType: "text/plain",
        body: "the folder is gone",
      });
    else await route.continue();
  });
  await startOver(page);
  await reload(page);
  await expect(page.getByText("Loading…")).toBeVisible();
  return release;
}

for (const [how, reload, removed] of reloads) {
  test(`Ctrl+N pressed while the page loads after ${how} makes the note once the channel opens, named by the keys typed`, async ({
    page,
  }) => {
    await withNoteOnPage(page, NOTES, "Home.md", async (folder) => {
      const release = await reloadHeld(page, reload);
      if (removed) fs.rmSync(path.join(folder, "Home.md"));
      await page.keyboard.press("Control+n");
      await page.keyboard.type("Memo", { delay: 40 });
      await expect(page.getByText("Loading…")).toBeVisible();
      release();
      const title = page.getByRole("textbox", { name: "Note name" });
      await expect(title).toBeFocused();
      await expect(title).toHaveValue("Memo");
      await page.keyboard.type("\nBody", { delay: 40 });
      await expect.poll(() => fileText(folder, "Memo.md")).toBe("Body");
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Memo.md",
      );
      expect(fileText(folder, "Untitled.md")).toBe(null);
      expect(fileText(folder, "Home.md")).toBe(
        removed ? null : NOTES["Home.md"],
      );
      await expect(
        page.getByText("wasn't typed", { exact: false }),
      ).toHaveCount(0);
    });
  });
}

test("Ctrl+N pressed while the page loads, whose start opens no channel, gets a line saying no note was made", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Home.md", async (folder) => {
    const release = await reloadHeld(page, reloadByBrowser, true);
    await page.keyboard.press("Control+n");
    await page.keyboard.type("Memo", { delay: 40 });
    release();
    await expect(
      page.getByText("No new note was made: no channel opened", {
        exact: false,
      }),
    ).toBeVisible({
      timeout: 30_000,
    });
    await expect(
      page.getByText(
        "What you typed while the new note was made wasn't typed: “Memo”",
      ),
    ).toBeVisible();
    expect(
      fs
        .readdirSync(folder)
        .filter((name) => name.endsWith(".md"))
        .sort(),
    ).toEqual(["Home.md", "Other.md"]);
  });
});

// A synced note reopened by Ctrl+R before the channel's sync is ready shows in an editor of its
// own, and opens anew once sync starts. Keys typed between the two editors land once, at the
// cursor, in the editor, the file and on the server.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { treeItem } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const NOTES = { "Home.md": "# Home\n\nSee [[Beta]].\n", "Beta.md": "# Beta\n" };
const WANTED = `wordtwo ${NOTES["Home.md"]}`;
const editorOf = (page) =>
  page.locator(".editor-column[data-path] .cm-content").first();
/** The text the editor holds now (the file can lag behind it). */
const shownText = (editor) =>
  editor.evaluate((content) => content.cmTile.root.view.state.doc.toString());

/**
 * Reloads the page with Home.md open at its start, and types "wordtwo " once the note's first
 * editor after the reload has left the page for the one it opens in as sync starts.
 */
async function typeBetweenEditors(page) {
  const editor = editorOf(page);
  await treeItem(page, "Home.md").click();
  await editor.click();
  await page.keyboard.press("Control+Home");
  // After the reload the server answers late, so the note opens before the channel's sync is
  // ready; its opening anew once sync starts waits on the host, leaving a while with no editor.
  let late = true;
  await page.route(/\/api\//, async (route) => {
    if (late) await new Promise((done) => setTimeout(done, 1500));
    await route.continue().catch(() => undefined);
  });
  let slow = false;
  await page.route(/\/ipc\/note_exists$/, async (route) => {
    if (slow) await new Promise((done) => setTimeout(done, 1500));
    await route.continue().catch(() => undefined);
  });
  await page.evaluate(() => (window.beforeReload = true));
  await page.keyboard.press("Control+r");
  await page.waitForFunction(() => window.beforeReload !== true);
  await expect(editor).toBeFocused({ timeout: 30_000 });
  const first = await editor.elementHandle();
  slow = true;
  late = false;
  await page.waitForFunction((content) => !content.isConnected, first, {
    timeout: 30_000,
  });
  await page.keyboard.type("wordtwo ", { delay: 20 });
}

test("keys typed as a reloaded synced note reopens once sync starts land once", ({
  page,
  consoleLines,
}) =>
  withSyncedChannel(
    page,
    consoleLines,
    NOTES,
    "Home.md",
    async (folder, listed, serverText) => {
      await typeBetweenEditors(page);
      const editor = editorOf(page);
      await expect(editor).toBeFocused({ timeout: 30_000 });
      await expect.poll(() => shownText(editor)).toBe(WANTED);
      await expect
        .poll(() => fs.readFileSync(path.join(folder, "Home.md"), "utf8"))
        .toBe(WANTED);
      const [home] = [...listed()].find(([, at]) => at === "Home.md");
      await expect
        .poll(() => serverText(home), { timeout: 15_000 })
        .toBe(WANTED);
    },
  ));

// A synced channel of two notes, Home.md and Beta.md, on the real page beside the stand-in, and
// Home.md reopened by Ctrl+R: the tests of a note open as the channel's sync starts under it.
import { expect } from "./fixtures.mjs";
import { treeItem } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

export const NOTES = {
  "Home.md": "# Home\n\nSee [[Beta]].\n",
  "Beta.md": "# Beta\n",
};

export const editorOf = (page) =>
  page.locator(".editor-column[data-path] .cm-content").first();

/**
 * Runs `use` in the synced channel of `NOTES` on the test's page, with the channel's folder,
 * Home.md's doc id, the server's text of a doc and `teammateAppends(line)`, a teammate's
 * edit of Home.md on the server.
 */
export const withHomeAndBeta = ({ page, consoleLines }, use) =>
  withSyncedChannel(
    page,
    consoleLines,
    NOTES,
    "Home.md",
    async (folder, listed, serverText, standin) => {
      const [home] = [...listed()].find(([, at]) => at === "Home.md");
      const teammateAppends = (line) => {
        const doc = standin.docs.get(home);
        const text = doc.getText("content");
        doc.transact(() => text.insert(text.length, line), "teammate");
      };
      await use({ folder, home, serverText, teammateAppends });
    },
  );

/**
 * Opens Home.md with the cursor at its start and reloads the page, `routes` set up just before
 * the reload; answers the note's first editor after the reload, once it has the keyboard.
 */
export async function reloadHomeAtStart(page, routes) {
  const editor = editorOf(page);
  await treeItem(page, "Home.md").click();
  await editor.click();
  await page.keyboard.press("Control+Home");
  await routes();
  await page.evaluate(() => (window.beforeReload = true));
  await page.keyboard.press("Control+r");
  await page.waitForFunction(() => window.beforeReload !== true);
  await expect(editor).toBeFocused({ timeout: 30_000 });
  return editor.elementHandle();
}

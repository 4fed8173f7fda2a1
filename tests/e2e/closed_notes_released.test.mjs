// Notes opened one after another and closed on the real page keep nothing alive: once their tabs
// are closed the page holds no editor and no Yjs document of them, found through the DevTools
// protocol's walk of the page's live objects.
import { test, expect } from "./fixtures.mjs";
import { treeItem, withNoteOnPage } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";
import { liveEditorsAndDocs } from "./pageObjects.mjs";

const NOTES = Object.fromEntries(
  Array.from({ length: 8 }, (_, i) => [
    `Note ${i}.md`,
    `# Note ${i}\n\nwords of note ${i}\n`,
  ]),
);

test("synced notes opened, typed in and closed one after another leave no editor or document of theirs on the page", async ({
  page,
  consoleLines,
}) => {
  await withSyncedChannel(page, consoleLines, NOTES, "Note 0.md", async () => {
    for (let i = 0; i < 8; i++) {
      await treeItem(page, `Note ${i}.md`).click();
      const editor = page.locator(".editor-column .cm-content").first();
      await expect(editor).toContainText(`words of note ${i}`);
      await page.keyboard.press("Control+End");
      await page.keyboard.type(" more");
      await expect(editor).toContainText(`words of note ${i} more`);
    }
    // Only the note on screen is alive while its tab is open: one editor, its two documents.
    await expect
      .poll(() => liveEditorsAndDocs(page), { timeout: 15_000 })
      .toEqual({ editors: 1, offPage: 0, docs: 2 });
    const tabs = page
      .getByRole("tablist", { name: "Open files" })
      .getByRole("tab");
    for (let left = await tabs.count(); left > 0; left--) {
      await page.keyboard.press("Control+w");
      await expect(tabs).toHaveCount(left - 1);
    }
    await expect(page.locator(".cm-editor")).toHaveCount(0);
    await expect
      .poll(() => liveEditorsAndDocs(page), { timeout: 15_000 })
      .toEqual({ editors: 0, offPage: 0, docs: 0 });
  });
});

test("a note closed before its editor's next frame leaves no editor or document of it on the page", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Note 0.md", async (_folder, editor) => {
    await page.keyboard.press("Control+End");
    await expect(editor).toBeFocused();
    // Frames wait from here on: the caret's measure the keys ask for is still to come when the tab
    // closes, and the frames held run the moment the editor has left the page.
    await page.evaluate(() => {
      const ownFrame = window.requestAnimationFrame;
      const held = [];
      window.requestAnimationFrame = (callback) => 1e9 + held.push(callback);
      const shown = document.querySelector(".cm-editor");
      new MutationObserver((_, observer) => {
        if (shown.isConnected) return;
        observer.disconnect();
        window.requestAnimationFrame = ownFrame;
        for (const callback of held.splice(0)) callback(performance.now());
      }).observe(document.body, { childList: true, subtree: true });
    });
    await page.keyboard.type(" more");
    await expect(editor).toContainText("words of note 0 more");
    await page.keyboard.press("Control+w");
    await expect(page.locator(".cm-editor")).toHaveCount(0);
    await expect
      .poll(() => liveEditorsAndDocs(page), { timeout: 15_000 })
      .toEqual({ editors: 0, offPage: 0, docs: 0 });
  });
});

test("a note's tab closed from its text leaves no editor or document of it while the note shown in its place stays open", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Note 0.md", async (_folder, editor) => {
    await treeItem(page, "Note 1.md").click();
    await expect(editor).toContainText("words of note 1");
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" more");
    await expect(editor).toContainText("words of note 1 more");
    // The keyboard is in the closed note's text as the note in its place opens.
    await page.keyboard.press("Control+w");
    await expect(editor).toContainText("words of note 0");
    await expect
      .poll(() => liveEditorsAndDocs(page), { timeout: 15_000 })
      .toEqual({ editors: 1, offPage: 0, docs: 2 });
  });
});

// The file tree met with the keyboard alone: the arrows and Enter work on a tree that got its first
// rows after it took the keyboard, in a channel kept here and in a synced one just downloaded.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { treeItem, withChannelOnPage } from "./channelOnPage.mjs";
import * as signIn from "./signInPage.mjs";

test("a tree that took the keyboard with no rows moves to its first row by the arrows once one shows", async ({
  page,
}) => {
  await withChannelOnPage(page, {}, async (folder) => {
    await expect(page.locator(".filetree-empty")).toHaveText("No notes yet");
    const tree = page.locator('.sidebar-tree-wrap [role="tree"]');
    await expect(tree).toBeFocused();
    fs.writeFileSync(path.join(folder, "Arrived.md"), "# Arrived\n");
    await expect(treeItem(page, "Arrived.md")).toBeVisible();
    await page.keyboard.press("ArrowDown");
    await expect(treeItem(page, "Arrived.md")).toBeFocused();
    await page.keyboard.press("Enter");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Arrived.md",
    );
  });
});

test("a synced channel's tree, downloaded from the start screen, takes the arrows and Enter to its first note", async ({
  page,
  consoleLines,
}) => {
  const { standin, org } = await signIn.standinWithAcme();
  await signIn.onHostBeside(standin, consoleLines, async (server) => {
    signIn.addChannelsWithNotes(standin, org, {
      Plans: { "Home.md": "# Home\n" },
    });
    await signIn.signInOnPage(page, server, standin);
    await signIn.downloadInSync(page, "Plans");
    await expect(treeItem(page, "Home.md")).toBeVisible();
    await expect
      .poll(() =>
        page.evaluate(
          () =>
            document.activeElement?.closest(
              '.sidebar-tree-wrap [role="tree"]',
            ) != null,
        ),
      )
      .toBe(true);
    await page.keyboard.press("ArrowDown");
    await expect(treeItem(page, "Home.md")).toBeFocused();
    await page.keyboard.press("Enter");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Home.md",
    );
  });
});

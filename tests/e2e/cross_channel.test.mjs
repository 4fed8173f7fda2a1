// Links to notes of another channel on the real page, signed in to the stand-in with two of the
// workspace's channels downloaded here: a wiki-link in one channel's note to a note of the other
// is resolved by the server and opens that note there, with the other channel on screen.
import { test, expect } from "./fixtures.mjs";
import {
  addChannelsWithNotes,
  downloadTwoChannels,
  standinWithAcme,
  onHostBeside,
} from "./signInPage.mjs";

test("a link to a note of another channel opens it there", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    addChannelsWithNotes(standin, org, {
      Plans: { "Home.md": "Read [[Harbour]] first.\n" },
      Research: { "Sites/Harbour.md": "# Harbour\nThe lighthouse.\n" },
    });
    await downloadTwoChannels(page, server, standin, "Research", "Plans");

    await page
      .locator('.sidebar-tree-wrap [role="treeitem"][data-path="Home.md"]')
      .click({ timeout: 30_000 });
    await page
      .locator(".cm-wikilink", { hasText: "Harbour" })
      .click({ timeout: 30_000 });
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toHaveText("Research");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Sites/Harbour.md",
    );
    await expect(page.locator(".cm-content")).toContainText("The lighthouse.");
  });
});

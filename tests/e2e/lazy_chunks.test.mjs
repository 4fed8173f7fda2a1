// The page's views that come as chunks of their own, on the shipped page over a channel kept here:
// the file tree from its own chunk; the editor and the channel settings are fetched ahead once the
// page is up (the editor's once the tree of a channel reopened at the start shows, before its
// titles are read); the settings window is fetched only when Ctrl+, opens it, and focus goes back where it was when it closes; the Bases
// code only when a note shows a Base; the sign-in dialog only when a sign-in is asked for. (The
// Base file's page draws from the same chunk; the note pane's own test page shows it.)
import { test, expect } from "./fixtures.mjs";
import { openNote, treeItem, withChannelOnPage } from "./channelOnPage.mjs";

/** The names of the page's script chunks fetched so far, kept from before the page loads. */
function chunksFetched(page) {
  const names = new Set();
  page.on("request", (request) => {
    const m = /\/assets\/([A-Za-z]+)-[\w-]+\.js$/.exec(new URL(request.url()).pathname);
    if (m) names.add(m[1]);
  });
  return names;
}

test("the settings window is fetched when Ctrl+, opens it and gives focus back; the editor and the channel settings were fetched ahead", async ({ page }) => {
  const fetched = chunksFetched(page);
  await withChannelOnPage(page, { "Plan.md": "# Plan\n" }, async () => {
    await expect(treeItem(page, "Plan.md")).toBeVisible();
    expect(fetched.has("FileTree"), "the tree's own chunk").toBe(true);
    await expect.poll(() => ["NotePane", "VaultSettingsDialog"].filter((n) => fetched.has(n)), "fetched ahead").toEqual(["NotePane", "VaultSettingsDialog"]);
    expect(fetched.has("SettingsWindow"), "not before it is asked for").toBe(false);
    // A channel on screen needs no sign-in dialog until someone signs in.
    expect(fetched.has("AuthDialog")).toBe(false);

    const search = page.getByRole("button", { name: "Search", exact: true });
    await search.focus();
    await page.keyboard.press("Control+Comma");
    const settings = page.getByRole("dialog", { name: "Settings" });
    await expect(settings).toBeVisible();
    expect(fetched.has("SettingsWindow")).toBe(true);
    await expect(page.locator("#settings-page-title")).toHaveText("Workspaces and channels on this computer");
    await page.keyboard.press("Escape");
    await expect(settings).toHaveCount(0);
    await expect(search, "focus goes back where it was").toBeFocused();

    // A second time, from the sidebar's Settings button, the chunk is there already; closing
    // gives focus back to the button.
    const button = page.locator(".sidebar").getByRole("button", { name: "Settings", exact: true });
    await button.click();
    await expect(settings).toBeVisible();
    await page.getByRole("button", { name: /Close settings/ }).click();
    await expect(settings).toHaveCount(0);
    await expect(button).toBeFocused();
  });
});

test("a Base in a note draws once the Bases chunk has come", async ({ page }) => {
  const fetched = chunksFetched(page);
  const notes = {
    "Board.base": "views:\n  - type: table\n    name: All\n",
    "Home.md": "# Home\n\n![[Board.base]]\n",
    "Task.md": "---\nstatus: open\n---\n# Task\n",
  };
  await withChannelOnPage(page, notes, async () => {
    await expect(treeItem(page, "Home.md")).toBeVisible();
    expect(fetched.has("basesChunk"), "no Base shown yet").toBe(false);
    await openNote(page, "Home.md");
    await expect(page.locator(".cm-base-embed")).toContainText("Task");
    expect(fetched.has("basesChunk")).toBe(true);
  });
});

test("a channel reopened at the start fetches the editor's chunk once its tree shows, while its titles are still read", async ({
  page,
}) => {
  const fetched = chunksFetched(page);
  // The titles' answer is held: the start is not over until it comes.
  let releaseTitles = () => {};
  const titlesHeld = new Promise((done) => (releaseTitles = done));
  await page.route("**/ipc/list_note_titles", async (route) => {
    await titlesHeld;
    await route.continue();
  });
  await withChannelOnPage(
    page,
    { "Plan.md": "# Plan\n\nThe first steps.\n" },
    async () => {
      await expect(treeItem(page, "Plan.md")).toBeVisible();
      await expect
        .poll(
          () => fetched.has("NotePane"),
          "the editor's chunk, before the titles",
        )
        .toBe(true);
      releaseTitles();
      const editor = await openNote(page, "Plan.md");
      await expect(editor).toContainText("The first steps.");
    },
  );
});

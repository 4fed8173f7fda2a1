// The channel's Sync page on the shipped page over a real host: emptying the recovery copies
// removes the files under the channel's trash, rebuilding the index finds again a note whose row
// was dropped from the index behind the program's back, "Save a copy" of a checked note copies it
// where the save dialog points (the dialog is played by the test), and "Stop syncing" of a channel
// downloaded from the stand-in closes its socket and sends nothing more until sync is turned on
// again; a note written here is checked as confirmed by the server once the stand-in holds it, and
// another channel downloaded here is listed with its sync state. Escape on each confirm closes only
// the confirm; axe finds no serious violations on the page or its dialogs.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { checkInBothThemes, expect, test } from "./fixtures.mjs";
import { withChannelOnPage } from "./channelOnPage.mjs";
import { filesNamed } from "./filesOnDisk.mjs";
import {
  addChannelsWithNotes,
  downloadTwoChannels,
  onHostBeside,
  standinWithAcme,
  signInOnPage,
  downloadFromPicker,
  withPlansNote,
} from "./signInPage.mjs";

/** Opens the settings window from the page and goes to the channel's Sync page. */
async function openSyncPage(page) {
  await page.getByRole("button", { name: "Search", exact: true }).focus();
  await page.keyboard.press("Control+Comma");
  await page.getByRole("navigation", { name: "Settings pages" }).getByRole("link", { name: "Sync" }).click();
  await expect(page.getByRole("heading", { name: "On this computer", exact: true })).toBeVisible();
  return page.locator(".settings-window");
}

/** Opens the confirm of `button`, closes it with Escape (the settings window stays), and opens it again. */
async function confirmAfterEscape(page, button, title) {
  const dialog = page.getByRole("dialog", { name: title });
  await page.getByRole("button", { name: button }).click();
  await expect(dialog).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);
  await expect(page.locator(".settings-window")).toBeVisible();
  await page.getByRole("button", { name: button }).click();
  await expect(dialog).toBeVisible();
  return dialog;
}

/** Runs `sql` on the channel's index through the sqlite3 shell, which the test machine has. */
const indexSql = (folder, sql) =>
  execFileSync("sqlite3", ["-cmd", ".timeout 5000", path.join(folder, ".context", "index.sqlite"), sql], {
    encoding: "utf8",
  });

const shown = (page, text) => page.getByRole("status").filter({ hasText: text });

/** Every file below `dir`, relative to it. */
const filesUnder = (dir) =>
  fs.existsSync(dir)
    ? fs.readdirSync(dir, { recursive: true }).filter((p) => fs.statSync(path.join(dir, p)).isFile())
    : [];

test("the recovery copies are emptied on disk and a note dropped from the index behind the program's back is found again", async ({
  page,
}, testInfo) => {
  await withChannelOnPage(page, { "Plan.md": "# Plan\n" }, async (folder, server) => {
    const trash = path.join(folder, ".context", "trash");
    fs.mkdirSync(path.join(trash, "Old"), { recursive: true });
    fs.writeFileSync(path.join(trash, "Gone.md"), "# Gone\n");
    fs.writeFileSync(path.join(trash, "Old", "Older.md"), "# Older\n");
    await openSyncPage(page);
    await expect(page.getByRole("heading", { name: "Sync is off for this folder" })).toBeVisible();
    await expect(page.locator(".sync-verdict")).toContainText("1 note live here on this computer only.");
    const pipeline = page.getByRole("region", { name: "Sync pipeline" });
    await expect(pipeline.getByRole("button", { name: /^Files on disk 1 note/ })).toBeVisible();
    await expect(pipeline).toContainText("This channel is not connected to any server.");
    await pipeline.getByRole("button", { name: /^Files on disk/ }).click();
    await expect(pipeline).toContainText("1 note, 0 folders and 0 other files in this channel.");
    const largest = page.getByRole("region", { name: "Largest" });
    await expect(largest.getByRole("button", { name: "Reveal Plan.md" })).toBeVisible();
    await largest.getByRole("tab", { name: "Files" }).click();
    await expect(largest).toContainText("No attachments or other files.");
    await checkInBothThemes(page, testInfo, ".settings-window", "sync-page");

    const empty = await confirmAfterEscape(page, "Empty trash…", "Empty the recovery copies?");
    await checkInBothThemes(page, testInfo, ".confirm-dialog", "empty-trash-confirm");
    await empty.getByRole("button", { name: "Empty trash" }).click();
    await expect(shown(page, "Removed 2 copies · ")).toBeVisible();
    await expect(empty).toHaveCount(0);
    expect(filesUnder(trash)).toEqual([]);
    expect(fs.readFileSync(path.join(folder, "Plan.md"), "utf8")).toBe("# Plan\n");

    // A second empty has nothing left to remove.
    await page.getByRole("button", { name: "Empty trash…" }).click();
    await page.getByRole("dialog", { name: "Empty the recovery copies?" }).getByRole("button", { name: "Empty trash" }).click();
    await expect(shown(page, "Nothing to empty")).toBeVisible();

    // The note is indexed as it lands; then its row is dropped from the index behind the program's back.
    const found = async () => (await server.ok("search_notes", { query: "zephyrquill" })).map((h) => h.path);
    fs.writeFileSync(path.join(folder, "Quiet.md"), "# Quiet\n\nzephyrquill lives here.\n");
    await expect.poll(found, { timeout: 20_000 }).toContain("Quiet.md");
    indexSql(folder, "DELETE FROM notes WHERE path = 'Quiet.md';");
    expect(await found()).toEqual([]);
    const rebuild = await confirmAfterEscape(page, "Rebuild index…", "Rebuild the search index?");
    await rebuild.getByRole("button", { name: "Rebuild" }).click();
    await expect(shown(page, "Index rebuilt")).toBeVisible({ timeout: 20_000 });
    expect(await found()).toContain("Quiet.md");
  });
});

test("a checked note is saved as a copy where the save dialog points", async ({ page }) => {
  await withChannelOnPage(page, { "Projects/Plan.md": "# Plan\n\nShip it.\n" }, async (folder, server) => {
    const dest = path.join(server.home, "Copies", "Plan copy.md");
    fs.mkdirSync(path.dirname(dest), { recursive: true });
    const asked = [];
    await page.route(/\/ipc\/save_file$/, async (route) => {
      asked.push(JSON.parse(route.request().postData() ?? "{}").defaultName);
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(dest) });
    });
    await openSyncPage(page);
    const field = page.getByRole("searchbox", { name: "Check one note" });

    await field.fill("Nowhere.md");
    await field.press("Enter");
    await expect(page.getByText("There is no file at this path.")).toBeVisible();

    await field.fill("plan");
    await expect(page.getByRole("list", { name: "Suggested notes" })).toContainText("Projects/Plan.md");
    await field.press("Escape");
    await expect(page.getByRole("list", { name: "Suggested notes" })).toHaveCount(0);
    await expect(page.locator(".settings-window")).toBeVisible();
    await field.fill("plan");
    await field.press("Enter");
    await expect(page.getByText("This folder does not sync, so this note lives on this computer only.")).toBeVisible();
    await page.getByRole("button", { name: "Save a copy" }).click();
    await expect(shown(page, `Saved a copy to ${dest}`)).toBeVisible();
    expect(asked).toEqual(["Plan.md"]);
    expect(fs.readFileSync(dest, "utf8")).toBe("# Plan\n\nShip it.\n");
    expect(fs.readFileSync(path.join(folder, "Projects", "Plan.md"), "utf8")).toBe("# Plan\n\nShip it.\n");
  });
});

test("Stop syncing keeps the channel here and the stand-in hears nothing more from it", async ({ page }, testInfo) => {
  test.slow();
  await withPlansNote(async ({ standin, server }) => {
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    await expect(page.locator(".sidebar-header .sync-chip")).toHaveText("In sync", { timeout: 30_000 });
    const vaultId = [...standin.state.vaults.values()].find((v) => v.name === "Plans").id;
    await expect.poll(() => standin.channels.count(vaultId), { timeout: 20_000 }).toBe(1);

    await openSyncPage(page);
    await expect(page.getByRole("heading", { name: "Actions that change the copy everyone shares" })).toBeVisible();
    // It closes the page, after every section the checks included.
    await expect(page.locator(".settings-page .settings-section").last()).toHaveAttribute(
      "aria-labelledby",
      "shared-copy-heading",
    );
    await expect(page.locator("#sync-verdict-heading")).toHaveText(/^In sync\./);
    await expect(page.locator(".sync-verdict")).toContainText("The 1 note is on the server.");

    // A note written here is pushed; checking it then tells the server confirmed it, with its
    // facts, which copy as text.
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    const [plan] = filesNamed(server.home, "Plan.md");
    fs.writeFileSync(path.join(path.dirname(plan), "Fresh.md"), "# Fresh\n\nWritten here.\n");
    await expect
      .poll(() => standin.state.notesOf(vaultId).map((n) => n.relPath), { timeout: 30_000 })
      .toContain("Fresh.md");
    const field = page.getByRole("searchbox", { name: "Check one note" });
    const result = page.locator(".check-note-result");
    const synced = "Synced. The server confirmed this note's content.";
    await expect(async () => {
      await field.fill("Fresh.md");
      await field.press("Enter");
      await expect(result.locator("p").first()).toHaveText(synced, { timeout: 1000 });
    }).toPass({ timeout: 30_000 });
    const fact = (label) => result.locator("dl div").filter({ hasText: new RegExp(`^${label}`) }).locator("dd");
    await expect(fact("On server")).toHaveText("Yes");
    await expect(fact("Waiting to push")).toHaveText("No");
    await expect(fact("Doc id")).not.toContainText("Not registered");
    await expect(fact("History size")).not.toHaveText("Unknown");
    await result.screenshot({ path: testInfo.outputPath("check-note.png") });
    await result.getByRole("button", { name: "Copy facts" }).click();
    await expect(result.getByRole("button", { name: "Copied ✓" })).toBeVisible();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    expect(copied.split("\n").slice(0, 4)).toEqual(["Tavlen: Fresh.md", synced, "", "State: Synced"]);

    const stop = await confirmAfterEscape(page, "Stop syncing Plans…", "Stop syncing Plans?");
    await expect(stop).toContainText("Plans stays here, in the same folder, kept on this computer.");
    await checkInBothThemes(page, testInfo, ".confirm-dialog", "stop-syncing-confirm");
    await stop.getByRole("button", { name: "Stop syncing" }).click();
    await expect(shown(page, "Plans is now kept on this computer, and no longer syncs.")).toBeVisible({
      timeout: 20_000,
    });
    await expect.poll(() => standin.channels.count(vaultId), { timeout: 20_000 }).toBe(0);
    await expect(page.getByRole("heading", { name: "Kept on this computer. Not syncing." })).toBeVisible();
    await expect(page.locator("#sync-verdict-heading")).toHaveText("Sync is off for this folder");

    // A note written afterwards stays here: no socket opens and no note reaches the stand-in.
    const before = standin.requests.filter((r) => r.path.startsWith("/api/notes")).length;
    fs.writeFileSync(path.join(path.dirname(plan), "After.md"), "# After\n");
    await page.waitForTimeout(3000);
    expect(standin.channels.count(vaultId)).toBe(0);
    expect(standin.requests.filter((r) => r.path.startsWith("/api/notes")).length).toBe(before);
    expect(standin.state.notesOf(vaultId).map((n) => n.relPath)).not.toContain("After.md");

    // The page offers the way back: turning sync on again reconnects the channel.
    await page.getByRole("button", { name: "Turn on sync again" }).click();
    await expect.poll(() => standin.channels.count(vaultId), { timeout: 30_000 }).toBe(1);
  });
});

test("the Sync page lists the other channel synced on this computer", async ({ page, consoleLines }, testInfo) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  try {
    addChannelsWithNotes(standin, org, { Plans: { "Plan.md": "# Plan\n" }, Games: { "Chess.md": "# Chess\n" } });
    await onHostBeside(standin, consoleLines, async (server) => {
      await downloadTwoChannels(page, server, standin, "Games", "Plans");
      await expect(page.locator(".sidebar-header .sync-chip")).toHaveText("In sync", { timeout: 30_000 });
      await openSyncPage(page);
      const others = page.getByRole("region", { name: "Other channels on this computer" });
      await expect(others.getByRole("listitem")).toHaveText([/^Games · Acme Synced$/], { timeout: 30_000 });
      await expect(others).toContainText(
        "Each syncs in the background, as the account its folder belongs to. All are synced.",
      );
      await expect(page.locator("#sync-verdict-heading")).toHaveText(/^In sync\./);
      await others.screenshot({ path: testInfo.outputPath("other-channels.png") });
    });
  } finally {
    await standin.stop();
  }
});

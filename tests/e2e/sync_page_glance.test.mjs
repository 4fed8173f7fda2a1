// The Sync page's sections beside the verdict, on the shipped page over a real host and the
// stand-in, driven from the keyboard: the channel's numbers at a glance (a flag shows its check in
// the checks list), the activity with today's cell, the server's upload report and paused writes
// (Resume lifts the pause on the stand-in), Copy diagnostics (the clipboard holds the report with
// the app's version) and Sync now, which brings a note added on the stand-in onto the disk. axe
// finds no serious violations on the page.
import fs from "node:fs";
import path from "node:path";
import { checkInBothThemes, expect, test } from "./fixtures.mjs";
import { channelOnPage } from "./channelOnPage.mjs";
import { filesNamed } from "./filesOnDisk.mjs";
import { downloadFromPicker, signInOnPage, withPlansNote } from "./signInPage.mjs";

const appVersion = JSON.parse(fs.readFileSync(new URL("../../config/app.json", import.meta.url), "utf8")).version;

/** Opens the settings window from the page and goes to the channel's Sync page. */
async function openSyncPage(page) {
  await page.getByRole("button", { name: "Search", exact: true }).focus();
  await page.keyboard.press("Control+Comma");
  await page.getByRole("navigation", { name: "Settings pages" }).getByRole("link", { name: "Sync" }).click();
  await expect(page.getByRole("heading", { name: "On this computer", exact: true })).toBeVisible();
}

/** Focuses `locator` and presses Enter on it, as a keyboard user does once Tab reached it. */
async function pressOn(locator) {
  await locator.focus();
  await locator.page().keyboard.press("Enter");
}

/** Copies the diagnostics from the keyboard (Tab from Refresh) and answers the clipboard's text. */
async function copyDiagnostics(page) {
  const verdict = page.locator(".sync-verdict");
  await verdict.getByRole("button", { name: "Refresh" }).focus();
  await page.keyboard.press("Tab");
  await expect(verdict.getByRole("button", { name: "Copy diagnostics" })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(verdict.getByRole("button", { name: "Copied ✓" })).toBeVisible();
  await expect(verdict.getByRole("button", { name: "Copy diagnostics" })).toBeVisible({ timeout: 5_000 });
  return page.evaluate(() => navigator.clipboard.readText());
}

const grantClipboard = (page, server) =>
  page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(server.base).origin });

const shown = (page, text) => page.getByRole("status").filter({ hasText: text });

test("a synced channel's numbers, activity, server reports, diagnostics and Sync now", async ({ page }, testInfo) => {
  test.slow();
  await withPlansNote(async ({ standin, org, server, docId }) => {
    const vault = [...standin.state.vaults.values()].find((v) => v.name === "Plans");
    standin.docs.setText(docId, "# Plan\n");
    const ideas = standin.state.addNote({ vaultId: vault.id, relPath: "Ideas.md" });
    standin.docs.setText(ideas.docId, "# Ideas\n\nSee [[Nowhere]].\n");
    const ben = standin.state.addUser({ email: "ben@example.com", name: "Ben" });
    standin.state.addMember(org.id, ben.id);
    standin.state.uploadHealth.set(vault.id, {
      neverUploaded: 3,
      creators: [
        { name: "Ben", count: 2 },
        { name: "Old", count: 1, left: true },
      ],
    });
    const until = new Date(Date.now() + 3_600_000);
    const hhmm = `${String(until.getHours()).padStart(2, "0")}:${String(until.getMinutes()).padStart(2, "0")}`;
    standin.state.pausedWrites.set(vault.id, [{ userId: ben.id, name: "Ben", until: until.getTime(), emptied: 40 }]);

    await signInOnPage(page, server, standin);
    await grantClipboard(page, server);
    await downloadFromPicker(page, "Plans");
    await expect(page.locator(".sidebar-header .sync-chip")).toHaveText("In sync", { timeout: 30_000 });
    await openSyncPage(page);
    await expect(page.locator("#sync-verdict-heading")).toHaveText(/^In sync\./, { timeout: 20_000 });

    // At a glance: the two notes, the broken link and its check.
    const glance = page.getByRole("region", { name: "Channel at a glance" });
    await expect(glance.locator(".glance-tile").filter({ hasText: "Notes" }).first()).toContainText(/^Notes2 · \d+ B$/);
    await expect(glance.locator(".glance-tile")).toHaveCount(10);
    await expect(glance.locator(".glance-tile").filter({ hasText: "Index" })).toContainText("2 notes indexed");
    await pressOn(glance.getByRole("button", { name: "Show the affected files: 1 broken" }));
    const brokenRow = page.locator(".check-toggle").filter({ hasText: "Links to missing notes" });
    await expect(brokenRow).toHaveAttribute("aria-expanded", "true");
    await expect(page.locator(".channel-checks")).toContainText("Ideas.md");

    // Activity: both notes landed today.
    const activity = page.getByRole("region", { name: "Activity" });
    await expect(activity).toContainText("2 notes edited in the last 7 days · 2 in 30 days");
    await expect(activity.locator('.sync-heat-cell.today[title="Today · 2 notes"]')).toHaveCount(1);

    // The server's reports for an owner; Resume lifts Ben's pause on the stand-in.
    const reports = page.getByRole("region", { name: "What the server reports" });
    await expect(reports).toContainText(
      "3 notes in this channel never reached the server, so teammates see them as empty. Their text is still on the computers that added them (Ben 2, someone no longer in the workspace 1): opening Tavlen there finishes the upload.",
    );
    await expect(reports).toContainText(
      `Changes from Ben's computer to this channel are paused until ${hhmm}: 40 notes were emptied within a minute, which looks like a broken copy rather than editing.`,
    );
    await expect(reports).toContainText("Changes the copy everyone shares");
    await pressOn(reports.getByRole("button", { name: "Resume changes from Ben" }));
    await expect(shown(page, "Resumed: their changes are taken again")).toBeVisible();
    await expect(reports).not.toContainText("paused until");
    expect(standin.state.pausedWrites.get(vault.id)).toEqual([]);
    await checkInBothThemes(page, testInfo, ".settings-window", "sync-page-sections");

    const copied = await copyDiagnostics(page);
    const lines = copied.split("\n");
    expect(lines.slice(0, 8)).toEqual([
      "Tavlen channel sync status",
      `app: ${appVersion}`,
      `platform: ${await page.evaluate(() => navigator.userAgent)}`,
      `server: ${new URL(standin.url).host}`,
      "channel: Plans",
      `org id: ${org.id}`,
      `collection id: ${vault.id}`,
      "",
    ]);
    expect(lines[8]).toBe("verdict: healthy");
    expect(lines).toContain("  total=2 synced=2 pending=0 failed=0 unsynced=0 unreported=0");
    expect(lines).toContain(`  server [ok] 2: 2 of 2 notes confirmed on the server · ${new URL(standin.url).host}.`);
    expect(copied).toContain("issues (0):\n  (none)\nstats:\n  notes: 2 (");
    expect(lines).toContain("  broken links: 1");

    // A note added on the server reaches the disk when Sync now asks for it.
    const news = standin.state.addNote({ vaultId: vault.id, relPath: "News.md" });
    standin.docs.setText(news.docId, "# News\n\nFresh from the server.\n");
    const [plan] = filesNamed(server.home, "Plan.md");
    const newsFile = path.join(path.dirname(plan), "News.md");
    await pressOn(page.locator(".sync-verdict").getByRole("button", { name: "Sync now" }));
    await expect
      .poll(() => fs.existsSync(newsFile) && fs.readFileSync(newsFile, "utf8"), { timeout: 30_000 })
      .toBe("# News\n\nFresh from the server.\n");
    await expect(page.locator(".sync-verdict")).toContainText("All 3 notes are on the server.", { timeout: 30_000 });
  });
});

test("a channel kept on this computer copies its diagnostics without a server", async ({ page, serve }) => {
  await channelOnPage(page, serve, { "Plan.md": "# Plan\n", "Empty.md": "" });
  await grantClipboard(page, serve);
  await openSyncPage(page);
  await expect(page.locator(".sync-verdict").getByRole("button", { name: "Sync now" })).toHaveCount(0);
  const glance = page.getByRole("region", { name: "Channel at a glance" });
  await expect(glance.locator(".glance-tile").filter({ hasText: "Empty notes" })).toContainText("0 bytes");
  await expect(page.getByRole("region", { name: "What the server reports" })).toHaveCount(0);
  const copied = await copyDiagnostics(page);
  expect(copied).toContain(
    "server: (kept on this computer)\nchannel: Notes\norg id: (none)\ncollection id: (none)\n\nverdict: local\n",
  );
  expect(copied).toContain("counts:\n  (sync is off for this channel)\nstages:\n  disk [ok] 2 notes:");
  expect(copied).toContain("  connection [off] Off: This channel is not connected to any server.");
});

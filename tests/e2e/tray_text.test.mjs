// The tray's text as the real page sends it to the host (`set_tray_status`): no channel on the
// start screen, then the sync pill's label for the channel on screen, and a count line once a
// channel syncing in the background needs attention.
import fs from "node:fs";
import path from "node:path";
import { test, expect, openPage } from "./fixtures.mjs";
import { channelFolderOf } from "./filesOnDisk.mjs";
import { downloadTwoChannels, onHostBeside, standinWithAcme } from "./signInPage.mjs";

/** Every text the page sends to the tray, in order. */
function trayTexts(page) {
  const texts = [];
  page.on("request", (request) => {
    if (new URL(request.url()).pathname.endsWith("/ipc/set_tray_status")) texts.push(JSON.parse(request.postData()).text);
  });
  return texts;
}

/** The channel record below `home` that names the channel `vaultId`. */
function recordOf(home, vaultId) {
  const folder = channelFolderOf(home, vaultId);
  if (folder === null) throw new Error(`no channel record names ${vaultId}`);
  return path.join(folder, ".context", "config.json");
}

/** Waits until `file` has not changed for a second. */
async function settled(file) {
  let last = "";
  for (;;) {
    const now = `${fs.statSync(file).mtimeMs}:${fs.readFileSync(file, "utf8")}`;
    if (now === last) return;
    last = now;
    await new Promise((r) => setTimeout(r, 1000));
  }
}

test("the tray names no channel, then the channel on screen's label, and counts a background channel that needs attention", async ({ page, consoleLines }) => {
  test.slow();
  const texts = trayTexts(page);
  const { standin, org } = await standinWithAcme();
  const notes = standin.state.addVault({ organizationId: org.id, name: "Notes" });
  standin.state.addNote({ vaultId: notes.id, relPath: "a.md" });
  const plans = standin.state.addVault({ organizationId: org.id, name: "Plans" });
  standin.state.addNote({ vaultId: plans.id, relPath: "b.md" });
  await onHostBeside(standin, consoleLines, async (server) => {
    await downloadTwoChannels(page, server, standin, "Notes", "Plans");
    expect(texts[0], "the start screen").toBe("No channel open");
    await expect.poll(() => texts.at(-1), { timeout: 30_000 }).toBe("Synced");

    // Notes, in the background, loses its folder's mark of the channel: it cannot sync until it is
    // set up again, which the tray counts once the page comes back.
    // The page goes first, and the record is changed once nothing writes it any more: a sync
    // still finishing in the background would otherwise write its own copy over the change.
    const record = recordOf(server.home, notes.id);
    await page.goto("about:blank");
    await settled(record);
    const stamp = JSON.parse(fs.readFileSync(record, "utf8"));
    fs.writeFileSync(record, JSON.stringify({ ...stamp, serverVaultId: "another-channel" }));
    await openPage(page, server);
    await expect(page.locator(".sidebar-header .sidebar-channel-name")).toHaveText("Plans");
    await expect.poll(() => texts.at(-1), { timeout: 30_000 }).toMatch(/^Synced\. 1 other channel needs attention$/);
  });
});

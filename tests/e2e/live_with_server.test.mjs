// The page stays live with the server on a real host beside the stand-in: a channel shared with
// the user shows up without a reload (the account's change stream, then the timer's check while
// the stream is refused), lost access closes the channel on screen; a server that went away
// shows the offline line, whose "Try to sync now" probes, and the channel comes back by itself;
// a wake from sleep (logind's signal on a bus of the test's own) reconnects the channel on screen
// first and the background channels one after another; and a note that cannot be written on
// disk turns the sync pill to "Not saving to disk".
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, expect, openPage } from "./fixtures.mjs";
import { openNote, localChannel, showChannel } from "./channelOnPage.mjs";
import { closeChannelFromMenu, downloadInSync, onHostBeside, signInOnPage, standinWithAcme } from "./signInPage.mjs";
import { binaryPath, startServe } from "../host/support.mjs";
import { endGroup, firstLineOnFd3, follow, startGroup } from "../host/window_support.mjs";

const channelName = (page) => page.locator(".sidebar-header .sidebar-channel-name");
const chip = (page) => page.locator(".sidebar-header .sync-chip");
const toast = (page, text) => page.locator(".toast-text", { hasText: text });
const tile = (page, name) =>
  page.locator('[aria-label="Channels in Acme"]').getByRole("button", { name: new RegExp(`^${name}`) });

/** The stand-in with Ada's workspace Acme and its channels `names`, each with one note. */
async function acmeWith(names) {
  const { standin, ada, org } = await standinWithAcme();
  const vaults = names.map((name) => {
    const vault = standin.state.addVault({ organizationId: org.id, name });
    standin.docs.setText(standin.state.addNote({ vaultId: vault.id, relPath: `${name}.md` }).docId, `${name}\n`);
    return vault;
  });
  return { standin, ada, org, vaults };
}


test("a shared channel shows up from the stream, then from the timer's check; lost access closes the channel", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, ada, org, vaults } = await acmeWith(["Plans"]);
  await page.clock.install();
  await onHostBeside(standin, consoleLines, async (server) => {
    await signInOnPage(page, server, standin);
    await downloadInSync(page, "Plans");
    await expect.poll(() => standin.changes.count(ada.id), { timeout: 20_000 }).toBe(1);

    // The server says the account's access changed: the new channel is listed and announced.
    standin.state.addVault({ organizationId: org.id, name: "Later" });
    standin.changes.send(ada.id, "access");
    await expect(toast(page, "Later in Acme is now shared with you.")).toBeVisible();
    await expect(tile(page, "Later")).toBeVisible();

    // The stream is refused from now on; the timer's check still finds the next one.
    standin.faults.set("GET /api/me/changes", { status: 503 });
    standin.changes.end(ada.id);
    await expect
      .poll(() => standin.requests.filter((r) => r.path === "/api/me/changes" && r.status === 503).length)
      .toBeGreaterThan(0);
    standin.state.addVault({ organizationId: org.id, name: "Third" });
    await page.clock.fastForward("10:00");
    await expect(toast(page, "Third in Acme is now shared with you.")).toBeVisible({ timeout: 20_000 });
    await expect(tile(page, "Third")).toBeVisible();

    // Access to the channel on screen ends: it closes, and its folder stays on this computer.
    standin.faults.clear("GET /api/me/changes");
    standin.state.vaults.get(vaults[0].id).access.delete(ada.id);
    await page.clock.fastForward("10:00");
    await expect(toast(page, /^Plans \(Acme\) is no longer available to you\./)).toBeVisible({ timeout: 20_000 });
    await expect(channelName(page)).toHaveCount(0);
  });
});

test("a server that went away: the offline line checks when asked, and the channel comes back by itself", async ({
  page,
  consoleLines,
}, testInfo) => {
  test.slow();
  const { standin } = await acmeWith(["Plans"]);
  await onHostBeside(standin, consoleLines, async (server) => {
    await signInOnPage(page, server, standin);
    await downloadInSync(page, "Plans");

    await standin.down();
    await openPage(page, server);
    const banner = page.locator(".not-syncing-banner");
    await expect(channelName(page)).toHaveText("Plans", { timeout: 30_000 });
    await expect(banner.locator(".offline-line")).toHaveText(
      `${new URL(standin.url).host} isn’t answering. Your changes are saved on this computer and sync when it’s back. On public Wi-Fi? You may need to sign in to it first.`,
    );

    // "Try to sync now" probes at once; a request held by the test shows the check under way.
    let release;
    const held = new Promise((done) => (release = done));
    const refuse = async (route) => {
      await held;
      await route.abort("connectionrefused");
    };
    const toStandin = (url) => url.origin === standin.url;
    await page.route(toStandin, refuse);
    // From the keyboard alone.
    await banner.getByRole("button", { name: "Try to sync now" }).focus();
    await page.keyboard.press("Enter");
    const checking = banner.getByRole("button", { name: "Checking…" });
    await expect(checking).toHaveAttribute("aria-disabled", "true");
    await checking.click();
    release();
    await expect(banner).toContainText("Still offline. Tavlen keeps trying by itself.");
    await page.screenshot({ path: testInfo.outputPath("offline-line.png") });
    await page.unroute(toStandin, refuse);

    // Back: the next probe comes 5 s after that one and finds the server.
    await standin.up();
    await expect(banner).toBeHidden({ timeout: 15_000 });
    await expect(page.locator(".live-region")).toHaveText("Back online. Syncing.");
    await expect(chip(page)).toHaveText("In sync", { timeout: 30_000 });
    expect(consoleLines.some((l) => l.type === "pageerror")).toBe(false);
  });
});

test("a wake from sleep reconnects the channel on screen first, then the background ones newest opened first", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const bus = startGroup("dbus-daemon", ["--session", "--nofork", "--print-address=3"]);
  const peers = path.resolve(import.meta.dirname, "../host/desktop_peers.py");
  let login1 = null;
  try {
    const address = await firstLineOnFd3(bus);
    login1 = spawn("/usr/bin/python3", [peers, "login1"], {
      env: { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: address },
      stdio: ["pipe", "pipe", "pipe"],
      detached: true,
    });
    const logind = follow(login1);
    await logind.waitFor("owned");
    const { standin, vaults } = await acmeWith(["One", "Two", "Three"]);
    const server = await startServe({ env: { DBUS_SYSTEM_BUS_ADDRESS: address } });
    try {
      await signInOnPage(page, server, standin);
      for (const name of ["One", "Two"]) {
        await downloadInSync(page, name);
        await closeChannelFromMenu(page);
      }
      await downloadInSync(page, "Three");
      // Every channel syncs: Three on screen, One and Two in the background.
      for (const vault of vaults)
        await expect.poll(() => standin.channels.count(vault.id), { timeout: 30_000 }).toBeGreaterThan(0);

      const woke = Date.now();
      login1.stdin.write("wake\n");
      await expect
        .poll(() => consoleLines.some((l) => l.text.includes("[wake] the computer woke; reconnecting every vault")))
        .toBe(true);
      const firstAfter = (vault) => standin.channels.hellos.find((h) => h.vaultId === vault.id && h.at >= woke)?.at;
      await expect.poll(() => vaults.every((v) => firstAfter(v) !== undefined), { timeout: 20_000 }).toBe(true);
      const [one, two, three] = vaults.map(firstAfter);
      expect(three).toBeLessThan(two);
      expect(two).toBeLessThan(one);
      // Each background channel waits 250-499 ms after the one before: the second no sooner than 500 ms.
      expect(one - woke).toBeGreaterThanOrEqual(500);
    } catch (error) {
      console.log(consoleLines.map((l) => `${l.type} ${l.text}`).join("\n"));
      throw error;
    } finally {
      await server.stop();
      await standin.stop();
    }
  } finally {
    if (login1 !== null) {
      endGroup(login1);
      for (const s of [login1.stdin, login1.stdout, login1.stderr]) s.destroy();
    }
    endGroup(bus);
  }
});

test("a note that cannot be written to disk turns the sync pill to Not saving to disk, with See why", async ({
  page,
  consoleLines,
}, testInfo) => {
  test.slow();
  // The host runs as an unprivileged user, so that a folder without write permission refuses it.
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tavlen-host-"));
  fs.mkdirSync(path.join(home, "Documents"));
  for (const folder of [home, path.join(home, "Documents")]) fs.chownSync(folder, 65534, 65534);
  const server = await startServe({
    binary: "/usr/bin/setpriv",
    args: ["--reuid=65534", "--regid=65534", "--clear-groups", binaryPath(), "--serve"],
    home,
  });
  let folder = null;
  try {
    folder = await localChannel(server, { "Draft.md": "draft\n" });
    fs.chownSync(path.join(folder, "Draft.md"), 65534, 65534);
    await showChannel(page, server, folder);
    const editor = await openNote(page, "Draft.md");
    fs.chmodSync(folder, 0o555);
    await editor.click();
    await page.keyboard.press("End");
    await page.keyboard.type(" more");
    const pill = page.locator(".sync-pill");
    await expect(pill.locator(".sync-pill-label")).toHaveText("Not saving to disk", { timeout: 30_000 });
    await expect(pill).toHaveClass(/tone-error/);
    await expect(pill.getByRole("button", { name: "See why" })).toHaveAttribute(
      "title",
      "A note is not saving to disk. Open Sync status to rebuild the index",
    );
    await expect(toast(page, /^Couldn't save "Draft\.md" to disk: /)).toBeVisible();
    await page.screenshot({ path: testInfo.outputPath("not-saving.png") });
    expect(fs.readFileSync(path.join(folder, "Draft.md"), "utf8")).toBe("draft\n");

    // See why opens the channel's sync status.
    await pill.getByRole("button", { name: "See why" }).click();
    await expect(page.locator("#settings-page-title")).toHaveText("Sync");
    await page.keyboard.press("Escape");
    await expect(page.locator("#settings-page-title")).toHaveCount(0);

    // Writable again: the next save goes through and the pill lets go of it.
    fs.chmodSync(folder, 0o755);
    await editor.click();
    await page.keyboard.press("End");
    await page.keyboard.type("!");
    await expect
      .poll(() => fs.readFileSync(path.join(folder, "Draft.md"), "utf8"), { timeout: 60_000 })
      .toMatch(/^draft\s*more!\s*$/);
    await expect(pill.locator(".sync-pill-label")).not.toHaveText("Not saving to disk");
  } catch (error) {
    console.log(consoleLines.map((l) => `${l.type} ${l.text}`).join("\n"));
    throw error;
  } finally {
    if (folder !== null && fs.existsSync(folder)) fs.chmodSync(folder, 0o755);
    await server.stop();
  }
});

// The note open on screen coming back after Ctrl+R, in a synced channel and in a channel kept only
// here, on the product page through a real `tavlen --serve` (the synced one against the sync server
// stand-in), in Debian's Chromium:
//   node bench/synced_reload_bench.mjs [REPO]
// REPO (the working tree by default) gives the host (REPO/build/tavlen). Each channel holds NOTES
// notes beside Home.md; with Home.md open, the page is reloaded RUNS times. Per run, from the key
// press: the channel's name in the sidebar, Home.md's text in its editor, and for the synced channel
// whether that editor was the one the note stayed in (an editor shown before the channel's sync was
// ready gives way to another once it is). Figures only; nothing is asserted.
import fs from "node:fs";
import path from "node:path";
import { resolve } from "node:path";
import { startServe } from "../tests/host/support.mjs";
import { startStandin } from "../tests/standin/server.mjs";
import { openDownload } from "./support/channelDownload.mjs";
import { launchChromium } from "./support/chromium.mjs";
import { playKeychain } from "./support/keychainPlay.mjs";
import { quantile } from "./support/paneBench.mjs";

const repo = resolve(process.argv[2] ?? resolve(import.meta.dirname, ".."));
const NOTES = Number(process.env.NOTES ?? 200);
const RUNS = Number(process.env.RUNS ?? 7);
process.env.TAVLEN_BINARY = path.join(repo, "build", "tavlen");

const HOME = "# Home\n\nThe words this bench waits for.\n";
const WAITED = "The words this bench waits for.";
const others = Array.from({ length: NOTES }, (_, i) => [
  `Area ${i % 10}/Note ${i}.md`,
  `# Note ${i}\n\nA few words of note ${i}.\n`,
]);

// Records, from before any of the page's scripts run, when Home.md's text first shows in an
// editor, and whether that editor is still on the page later.
const WATCH_EDITOR = (waited) => {
  const tick = () => {
    const content = document.querySelector(
      ".editor-column[data-path] .cm-content",
    );
    if (content?.textContent?.includes(waited)) {
      window.__shown = performance.timeOrigin + performance.now();
      window.__firstEditor = content;
      return;
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
};

/** Reloads the page RUNS times with Home.md open; prints the figures under `label`. */
async function reloads(page, label, synced) {
  const name = page.locator(".sidebar-header .sidebar-channel-name");
  const editor = page.locator(".editor-column[data-path] .cm-content", {
    hasText: WAITED,
  });
  await page.locator(".tree-row", { hasText: "Home" }).first().click();
  await editor.waitFor({ timeout: 60_000 });
  await page.addInitScript(WATCH_EDITOR, WAITED);
  const channel = [];
  const shown = [];
  let replaced = 0;
  for (let run = 0; run < RUNS; run++) {
    await page.waitForTimeout(1_500);
    await page.evaluate(() => (window.beforeReload = true));
    const start = Date.now();
    await page.keyboard.press("Control+r");
    await page.waitForFunction(() => window.beforeReload !== true);
    await name.waitFor({ timeout: 60_000 });
    channel.push(Date.now() - start);
    await page.waitForFunction(() => window.__shown !== undefined, null, {
      timeout: 60_000,
    });
    shown.push((await page.evaluate(() => window.__shown)) - start);
    if (synced) {
      await page
        .locator(".sidebar-header .sync-chip")
        .filter({ hasText: "In sync" })
        .waitFor({ timeout: 60_000 });
      // An editor shown before the sync was ready gives way within a few seconds of it.
      await page.waitForTimeout(4_000);
      if (!(await page.evaluate(() => window.__firstEditor.isConnected)))
        replaced += 1;
    }
  }
  const line = (what, values) =>
    `  ${what}: median ${quantile(values, 0.5).toFixed(0)} ms, max ${Math.max(...values).toFixed(0)} ms`;
  console.log(`${label}, ${RUNS} reloads:`);
  console.log(line("channel's name in the sidebar", channel));
  console.log(line("Home.md's text in its editor", shown));
  if (synced)
    console.log(
      `  editors that gave way to another once the sync was ready: ${replaced} of ${RUNS}`,
    );
}

const browser = await launchChromium();
/** A page of its own, the release notes of this version taken as read. */
async function newPage() {
  const page = await browser.newPage({
    viewport: { width: 1400, height: 900 },
  });
  await page.addInitScript(() =>
    localStorage.setItem("context.whatsNew.0.3.0", "1"),
  );
  return page;
}
try {
  // The synced channel, downloaded from the stand-in.
  const standin = await startStandin();
  const server = await startServe();
  try {
    const ada = standin.state.addUser({
      email: "ada@example.com",
      name: "Ada",
    });
    const org = standin.state.addOrg({ name: "Acme", ownerId: ada.id });
    const plans = standin.state.addVault({
      organizationId: org.id,
      name: "Plans",
    });
    for (const [relPath, text] of [["Home.md", HOME], ...others]) {
      const { docId } = standin.state.addNote({ vaultId: plans.id, relPath });
      standin.docs.setText(docId, text);
    }
    const page = await newPage();
    await playKeychain(await page.context().newCDPSession(page));
    await server.ok("set_server_url", { url: standin.url });
    const download = await openDownload(page, server, "Plans");
    await download.getByRole("button", { name: "Download here" }).click();
    await page
      .locator(".sidebar-header .sync-chip")
      .filter({ hasText: "In sync" })
      .waitFor({ timeout: 600_000 });
    await reloads(page, `A synced channel of ${NOTES + 1} notes`, true);
    await page.close();
  } finally {
    await server.stop();
    await standin.stop();
  }

  // The same notes in a channel of a local workspace.
  const local = await startServe();
  try {
    const parent = path.join(local.home, "Documents");
    fs.mkdirSync(parent, { recursive: true });
    const workspace = await local.ok("create_local_workspace", {
      parent,
      name: "Team",
      channel: "Notes",
    });
    const folder = workspace.channels[0].path;
    for (const [relative, text] of [["Home.md", HOME], ...others]) {
      fs.mkdirSync(path.dirname(path.join(folder, relative)), {
        recursive: true,
      });
      fs.writeFileSync(path.join(folder, relative), text);
    }
    await local.ok("open_vault", { path: folder });
    const page = await newPage();
    await page.goto(`${local.base}?token=${local.token}`);
    await reloads(page, `A channel kept here of ${NOTES + 1} notes`, false);
    await page.close();
  } finally {
    await local.stop();
  }
} finally {
  await browser.close();
}

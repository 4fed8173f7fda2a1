// The page's update flow over the serve door of a packaged copy, against an HTTPS update host on
// loopback: an update whose package is signed with another key fails to install, is tried once
// more after 30 seconds, and then the "Update required" gate stands over the page, until "Try
// again" installs the package the host then signs with the release key, and the serve door
// restarts into the new program on the same address, where the page loads again on its own; a
// line typed while an update downloads is in the note's file when the restart comes; and after an
// update the notes of what is new show once.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { binaryPath, startServe } from "../host/support.mjs";
import { channelOnPage, openNote, treeItem } from "./channelOnPage.mjs";
import {
  installPackage,
  packageBuild,
  relaunchingPackage,
  startUpdateHost,
  testCertificates,
  testReleaseKey,
} from "../host/update_host.mjs";

const NEXT = "99.3.0";
const running = execFileSync(binaryPath(), ["--version"], { encoding: "utf8" })
  .trim()
  .replace(/^tavlen /, "");

/** A packaged copy of the build, served, whose updater asks `host`; `use` gets what the test needs. */
async function packagedCopy(use) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "tavlen-updates-"));
  const certificates = testCertificates(root);
  const key = testReleaseKey();
  const host = await startUpdateHost(certificates);
  const apps = path.join(root, "apps");
  const program = installPackage(
    apps,
    packageBuild(root, path.dirname(binaryPath()), key.pem).bytes,
    {
      endpoint: `${host.base}latest.json`,
      pubkey: key.pubkey,
      caFile: certificates.caFile,
    },
  );
  const server = await startServe({ binary: program });
  try {
    await use({ root, key, host, apps, program, server });
  } finally {
    await server.stop();
    await host.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
}

test("two failed installs raise the update gate, and Try again installs the good package and restarts into it", async ({
  page,
}, testInfo) => {
  test.setTimeout(180_000);
  await packagedCopy(async ({ root, key, host, apps, program, server }) => {
    const started = path.join(root, "started");
    const bytes = relaunchingPackage(root, NEXT, binaryPath(), started);
    host.offer({
      version: NEXT,
      bytes,
      signature: testReleaseKey().sign(bytes),
    });
    const folder = await channelOnPage(page, server, {
      "Plan.md": "# Plan\n",
    });
    const gate = page.getByRole("alertdialog", { name: "Update required" });
    await expect(gate).toBeVisible({ timeout: 90_000 });
    await expect(gate).toContainText(`v${NEXT}`);
    await expect(gate).toContainText(
      `Tavlen couldn’t install the update to v${NEXT}: the update's signature was made with another key. It tried twice on its own.`,
    );
    await page.screenshot({ path: testInfo.outputPath("update-gate.png") });
    expect(fs.existsSync(started)).toBe(false);
    expect(fs.readdirSync(apps)).toEqual(["tavlen"]);

    host.offer({ version: NEXT, bytes, signature: key.sign(bytes) });
    await page.evaluate(() => (window.beforeRestart = true));
    await gate.getByRole("button", { name: "Try again" }).focus();
    await page.keyboard.press("Enter");
    await expect(gate.getByRole("status")).toHaveText(
      "Installing. The app will restart itself…",
    );
    // The door starts the new program in its own process, on its port with its token.
    await expect
      .poll(() => fs.existsSync(started) && fs.readFileSync(started, "utf8"), {
        timeout: 30_000,
      })
      .toBe(`--serve --port ${server.port}\n`);
    expect(
      execFileSync(program, ["--version"], { encoding: "utf8" }).trim(),
    ).toBe(`tavlen ${NEXT}`);
    // The tab loads the page again from the new program, and its channel opens there (a look
    // while the page is being replaced counts as not yet).
    await expect
      .poll(
        () =>
          page.evaluate(() => window.beforeRestart ?? false).catch(() => true),
        {
          timeout: 30_000,
        },
      )
      .toBe(false);
    await expect(gate).toHaveCount(0);
    await expect(treeItem(page, "Plan.md")).toBeVisible({ timeout: 30_000 });
    expect(fs.readFileSync(path.join(folder, "Plan.md"), "utf8")).toBe(
      "# Plan\n",
    );
    expect(server.child.exitCode).toBe(null);
  });
});

test("the line typed while the update downloads is in the note's file when the restart comes", async ({
  page,
}) => {
  test.setTimeout(120_000);
  await packagedCopy(async ({ root, key, host, server }) => {
    const started = path.join(root, "started");
    const bytes = relaunchingPackage(root, NEXT, binaryPath(), started);
    let release;
    host.offer({
      version: NEXT,
      bytes,
      signature: key.sign(bytes),
      hold: new Promise((done) => (release = done)),
    });
    const folder = await channelOnPage(page, server, {
      "Plan.md": "# Plan\n\nFirst line.\n",
    });
    const file = path.join(folder, "Plan.md");
    const editor = await openNote(page, "Plan.md");
    await expect
      .poll(() => host.requests.includes(`/tavlen-${NEXT}.tar.gz`), {
        timeout: 60_000,
      })
      .toBe(true);
    await editor.locator(".cm-line").filter({ hasText: "First line." }).click();
    await page.keyboard.press("End");
    await page.keyboard.type(" Typed just before the update.");
    release();
    // The install finishes, the page waits for a quiet moment, saves the note and restarts.
    await expect
      .poll(() => fs.existsSync(started), { timeout: 60_000 })
      .toBe(true);
    expect(fs.readFileSync(file, "utf8")).toContain(
      "First line. Typed just before the update.",
    );
  });
});

test("after an update the release notes of the running version show once, and the renaming note before them", async ({
  page,
  serve,
}) => {
  const notes = `## v${running}\n<!-- for the team -->\n- **Faster** sync\n- Fewer clicks\n\n## 0.0.1\n- Older`;
  await page.addInitScript(
    ([version, text]) => {
      if (sessionStorage.getItem("seeded") !== null) return;
      sessionStorage.setItem("seeded", "1");
      localStorage.setItem(
        "context.justUpdated",
        JSON.stringify({ version, notes: text }),
      );
      localStorage.setItem("context.lastRanVersion", "0.2.4");
      localStorage.removeItem("context.whatsNew.0.3.0");
    },
    [running, notes],
  );
  await channelOnPage(page, serve, { "Plan.md": "# Plan\n" });
  // The older note about the renaming comes first; the release notes wait behind it.
  const renaming = page.getByRole("dialog", { name: "What's new" });
  await expect(renaming).toContainText(`Tavlen ${running}`);
  await expect(renaming).toContainText(
    "Vaults are now channels, and organisations are now workspaces.",
  );
  await expect(page.locator(".whats-new")).toHaveCount(0);
  await renaming.getByRole("button", { name: "Got it" }).press("Enter");

  const whatsNew = page.getByRole("dialog", { name: "What’s New" });
  await expect(whatsNew).toContainText(`v${running}`);
  await expect(whatsNew.locator(".whats-new-lines li")).toHaveText([
    "✓ Faster sync",
    "✓ Fewer clicks",
  ]);
  await page.keyboard.press("Escape");
  await expect(whatsNew).toHaveCount(0);
  expect(
    await page.evaluate(() => [
      localStorage.getItem("context.justUpdated"),
      localStorage.getItem("context.lastRanVersion"),
    ]),
  ).toEqual([null, running]);

  await page.reload();
  await expect(
    page.locator(".sidebar-header .sidebar-channel-name"),
  ).toHaveText("Notes");
  await expect(page.locator(".whats-new, .whats-new-names")).toHaveCount(0);
});

// The page's update flow over the serve door of a packaged copy, against an HTTPS update host on
// loopback: an update whose package is signed with another key fails to install, is tried once more
// after 30 seconds, and then the "Update required" gate stands over the page; once the host serves
// a package signed with the release key, "Try again" downloads and installs it and asks the shell to
// restart (the serve door has no restart of its own, so the test answers that call), and the
// program's folder holds the new version.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, expect, openPage } from "./fixtures.mjs";
import { binaryPath, startServe } from "../host/support.mjs";
import {
  installPackage,
  packageBuild,
  scriptPackage,
  startUpdateHost,
  testCertificates,
  testReleaseKey,
} from "../host/update_host.mjs";

const NEXT = "99.3.0";

test("two failed installs raise the update gate, and Try again installs the good package", async ({ page }, testInfo) => {
  test.setTimeout(180_000);
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "tavlen-updates-"));
  const certificates = testCertificates(root);
  const key = testReleaseKey();
  const host = await startUpdateHost(certificates);
  const apps = path.join(root, "apps");
  const program = installPackage(apps, packageBuild(root, path.dirname(binaryPath()), key.pem).bytes, {
    endpoint: `${host.base}latest.json`,
    pubkey: key.pubkey,
    caFile: certificates.caFile,
  });
  const server = await startServe({ binary: program });
  try {
    const bytes = scriptPackage(root, NEXT);
    host.offer({ version: NEXT, bytes, signature: testReleaseKey().sign(bytes) });
    let restarts = 0;
    await page.route(
      (url) => url.pathname.endsWith("process%3Arestart"),
      (route) => {
        restarts += 1;
        return route.fulfill({ status: 200, contentType: "application/json", body: "null" });
      },
    );
    await openPage(page, server);
    const gate = page.getByRole("alertdialog", { name: "Update required" });
    await expect(gate).toBeVisible({ timeout: 90_000 });
    await expect(gate).toContainText(`v${NEXT}`);
    await expect(gate).toContainText(
      `Tavlen couldn’t install the update to v${NEXT}: the update's signature was made with another key. It tried twice on its own.`,
    );
    await page.screenshot({ path: testInfo.outputPath("update-gate.png") });
    expect(restarts).toBe(0);
    expect(fs.readdirSync(apps)).toEqual(["tavlen"]);

    host.offer({ version: NEXT, bytes, signature: key.sign(bytes) });
    await gate.getByRole("button", { name: "Try again" }).focus();
    await page.keyboard.press("Enter");
    await expect(gate.getByRole("status")).toHaveText("Installing. The app will restart itself…");
    await expect.poll(() => restarts).toBe(1);
    expect(execFileSync(program, ["--version"], { encoding: "utf8" }).trim()).toBe(`tavlen ${NEXT}`);
  } finally {
    await server.stop();
    await host.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

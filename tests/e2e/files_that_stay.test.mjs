// The channel's Sync page on the shipped page over a real host: the files of the channel on screen
// that stay on this computer, read from its folder on disk, with the report behind "See which files
// and why" grouping them by why. Axe finds no serious violations on the page or the report.
import fs from "node:fs";
import path from "node:path";
import { test, expect, openPage, checkInBothThemes } from "./fixtures.mjs";

test("the Sync page lists the channel's files that stay here, by why", async ({ page, serve }, testInfo) => {
  const parent = path.join(serve.home, "Documents", "stay");
  fs.mkdirSync(parent, { recursive: true });
  const workspace = await serve.ok("create_local_workspace", { parent, name: "Team", channel: "Notes" });
  const root = workspace.channels[0].path;
  fs.writeFileSync(path.join(root, "Plan.md"), "# Plan\n");
  fs.mkdirSync(path.join(root, "tools"));
  fs.writeFileSync(path.join(root, "tools", "setup.exe"), "MZ");
  fs.writeFileSync(path.join(root, ".env"), "KEY=1\n");
  fs.writeFileSync(path.join(root, "LICENSE"), "text\n");
  fs.mkdirSync(path.join(root, "node_modules", "x"), { recursive: true });
  fs.writeFileSync(path.join(root, "node_modules", "x", "index.js"), "");
  await serve.ok("open_vault", { path: root });
  await openPage(page, serve);
  await expect(page.locator('[role="treeitem"][data-path="Plan.md"]')).toBeVisible();

  await page.getByRole("button", { name: "Search", exact: true }).focus();
  await page.keyboard.press("Control+Comma");
  await page.getByRole("navigation", { name: "Settings pages" }).getByRole("link", { name: "Sync" }).click();
  const section = page.getByRole("region", { name: "Files that stay on this computer" });
  await expect(section).toContainText("3 files stay on this computer, so your team and your AI won't see them.");
  await checkInBothThemes(page, testInfo, ".settings-window", "sync-page");

  await section.getByRole("button", { name: "See which files and why" }).click();
  const report = page.getByRole("dialog", { name: "3 files stay on this computer" });
  await expect(report).toBeVisible();
  await expect(report.getByRole("heading", { level: 3 })).toHaveText([
    "Tavlen doesn't sync this type 1 file",
    "Kept on this computer on purpose 2 files",
  ]);
  await expect(report.getByRole("region", { name: /^Tavlen doesn't sync this type/ }).getByRole("listitem")).toHaveText([
    "tools/setup.exe",
  ]);
  await expect(report.getByRole("region", { name: /^Kept on this computer on purpose/ })).toContainText(
    "Hidden files, such as .env, hold settings and passwords, so they never sync. Files with no ending after the name, such as keys, never sync.",
  );
  await checkInBothThemes(page, testInfo, ".files-stay", "files-stay-report");
  await report.locator(".actions").getByRole("button", { name: "Close" }).click();
  await expect(report).toHaveCount(0);

  // A file removed on disk leaves the list when the page is read again.
  fs.rmSync(path.join(root, "tools", "setup.exe"));
  const nav = page.getByRole("navigation", { name: "Settings pages" });
  await nav.getByRole("link", { name: "General" }).click();
  await nav.getByRole("link", { name: "Sync" }).click();
  await expect(section).toContainText("2 files stay on this computer");
});

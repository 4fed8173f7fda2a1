// The page's quit flow in Chromium against the test door: on a quit request it saves the open note,
// lets the channel's record write finish, stops sync and then calls quit_ready, once however often
// it is asked; a note flush that never settles is given up after its bound.
import { mkdirSync, readFileSync, existsSync } from "node:fs";
import path from "node:path";
import { pagesTest as test, expect, openTestPage } from "./fixtures.mjs";

const channel = (serve, name) => {
  const folder = path.join(serve.home, "Documents", name);
  mkdirSync(folder, { recursive: true });
  return folder;
};

test("a quit request saves, writes the record, stops sync and tells the host, once", async ({ page, serve }) => {
  const folder = channel(serve, "Quitting");
  await openTestPage(page, serve, "quit", `&folder=${encodeURIComponent(folder)}`);
  await expect(page.locator("#root")).toHaveText("ready");
  await page.locator("#ask").click();
  await page.locator("#ask").click();
  const steps = page.locator("#steps li");
  await expect(steps.last()).toHaveText("quit_ready answered");
  await expect(steps).toHaveText(["saving the open note", "sync stopped", "record written", "quit_ready answered"]);
  expect(readFileSync(path.join(folder, "Open note.md"), "utf8")).toBe("saved on quit\n");
  const record = JSON.parse(readFileSync(path.join(folder, ".context/config.json"), "utf8"));
  expect(record).toMatchObject({ organizationId: "org-1", serverVaultId: "vault-1", pushed: ["doc-1"] });
});

test("a note flush that never settles is given up after its bound and the page still quits", async ({ page, serve, consoleLines }) => {
  const folder = channel(serve, "Stuck");
  await openTestPage(page, serve, "quit", `&folder=${encodeURIComponent(folder)}&stuck=1&stepMs=300`);
  await expect(page.locator("#root")).toHaveText("ready");
  await page.locator("#ask").click();
  await expect(page.locator("#steps li").last()).toHaveText("quit_ready answered");
  expect(consoleLines.map((l) => l.text)).toContain(
    "[lifecycle] saving the open note took longer than 300 ms; quitting without it",
  );
  expect(existsSync(path.join(folder, "Open note.md"))).toBe(false);
});

// The channel column beside a workspace's start page, on the real page signed in to the stand-in:
// with a local workspace kept here and the account's workspace not on this computer yet, the
// column beside that workspace's welcome lists that workspace's channels, not the local ones.
import path from "node:path";
import fs from "node:fs";
import { test, expect } from "./fixtures.mjs";
import { signInOnPage, onHostBeside, standinWithAcme } from "./signInPage.mjs";

test("beside a workspace's welcome the column lists that workspace's channels, not a local workspace's", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  standin.state.addVault({ organizationId: org.id, name: "Plans" });
  await onHostBeside(standin, consoleLines, async (server) => {
    const parent = path.join(server.home, "Documents");
    fs.mkdirSync(parent, { recursive: true });
    await server.ok("create_local_workspace", {
      parent,
      name: "Home things",
      channel: "Notes",
    });
    await signInOnPage(page, server, standin);

    await page
      .getByRole("navigation", { name: "Workspaces" })
      .getByRole("button", { name: /^Acme/ })
      .click({ timeout: 20_000 });
    const where = page.getByRole("dialog", {
      name: /^Where should Acme live on this computer\?$/,
    });
    await where
      .getByRole("button", { name: "Use this folder" })
      .click({ timeout: 30_000 });
    const welcome = page.getByRole("region", { name: "Welcome to Acme" });
    await expect(welcome).toBeVisible({ timeout: 30_000 });

    const column = page.locator("aside.welcome-column #vault-column");
    await expect(column.locator(".vault-col-name")).toHaveText([
      "Plans",
      "New channel",
    ]);
    await expect(column).toHaveAttribute("aria-label", "Channels in Acme");
  });
});

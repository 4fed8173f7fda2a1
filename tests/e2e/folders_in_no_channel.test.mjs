// The computer settings' folders in no channel, signed in to the stand-in: a recent folder the
// folder map binds to a channel this account does not know is listed as synced elsewhere, with
// its path in the tooltip; one bound to a channel of the account is not listed; one bound to
// nothing is plainly kept here.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import {
  downloadFromPicker,
  signInOnPage,
  standinWithAcme,
} from "./signInPage.mjs";

test("a folder synced to a channel of no account here is listed as synced elsewhere", async ({
  page,
}) => {
  const { standin, org } = await standinWithAcme();
  const plans = standin.state.addVault({
    organizationId: org.id,
    name: "Plans",
  });
  standin.state.addNote({ vaultId: plans.id, relPath: "Plan.md" });
  const server = await startServe();
  try {
    const folders = {};
    for (const name of ["Elsewhere", "Loose"]) {
      folders[name] = path.join(server.home, "Documents", name);
      fs.mkdirSync(folders[name], { recursive: true });
      fs.writeFileSync(path.join(folders[name], "Idea.md"), "# Idea\n");
      await server.ok("open_vault", { path: folders[name] });
    }
    // The one-time notice of these folders was dealt with before.
    await page.addInitScript(() => localStorage.setItem("context.localFoldersNoticeSeen", "1"));
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    await expect(page.locator(".sidebar-header .sync-chip")).toHaveText(
      "In sync",
      { timeout: 30_000 },
    );
    // The folder map, as an earlier sign-in to another account left it.
    await page.evaluate((folder) => {
      const map = JSON.parse(
        localStorage.getItem("context.vaultFolders") ?? "{}",
      );
      localStorage.setItem(
        "context.vaultFolders",
        JSON.stringify({ ...map, "channel-of-another-account": folder }),
      );
    }, folders.Elsewhere);

    await page.getByRole("button", { name: "Channel settings" }).focus();
    await page.keyboard.press("Enter");
    const nav = page.getByRole("navigation", { name: "Settings pages" });
    await nav
      .getByRole("link", { name: "Workspaces and channels", exact: true })
      .focus();
    await page.keyboard.press("Enter");
    const section = page.getByRole("region", { name: "Kept on this computer" });
    const strays = section
      .getByRole("list", { name: "Folders in no channel" })
      .getByRole("listitem");
    await expect(section).toContainText("On this computer (2)");
    // Each row leads with the folder's icon, its initials, then its name.
    const elsewhere = strays.filter({ hasText: /^ELElsewhere/ });
    await expect(elsewhere).toContainText(
      "Elsewhere · Kept on this computer · was synced elsewhere",
    );
    await expect(
      elsewhere.getByText("· Kept on this computer · was synced elsewhere"),
    ).toHaveAttribute(
      "title",
      `${folders.Elsewhere}. This folder was synced to a channel that isn't in this account.`,
    );
    await expect(strays.filter({ hasText: /^LOLoose/ })).toHaveText(
      /^LOLoose · Kept on this computer Bring into/,
    );
    // The channel of the account on screen is not among them.
    await expect(strays.filter({ hasText: "Plans" })).toHaveCount(0);
  } finally {
    await server.stop();
    await standin.stop();
  }
});

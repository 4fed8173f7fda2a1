// The start screen's rows of synced channels say what is so on this computer: a channel whose
// folder was removed outside is not said to be synced, and the rows come with the channel opened
// last first, then by name.
import fs from "node:fs";
import { test, expect } from "./fixtures.mjs";
import {
  closeChannelFromMenu,
  downloadInSync,
  onHostBeside,
  signInOnPage,
  standinWithAcme,
  withSyncedChannel,
} from "./signInPage.mjs";

test("a synced channel whose folder was removed outside is not said to be synced on the start screen", async ({
  page,
  consoleLines,
}) => {
  await withSyncedChannel(
    page,
    consoleLines,
    { "Plan.md": "# Plan\n" },
    "Plan.md",
    async (folder) => {
      await closeChannelFromMenu(page);
      const row = page
        .getByRole("region", { name: "Your channels" })
        .getByRole("button", { name: /Plans · Acme/ });
      await expect(row.locator(".badge")).toHaveText("Synced");
      // Removed while the start screen shows, then again after a reload.
      fs.rmSync(folder, { recursive: true, force: true });
      for (const reload of [false, true]) {
        if (reload) await page.reload();
        await expect(row.locator(".badge")).toHaveText("Remote", {
          timeout: 20_000,
        });
        await expect(row).toContainText("Not on this computer");
      }
    },
  );
});

test("the start screen lists the channel opened last first, then the others by name", async ({
  page,
  consoleLines,
}) => {
  const { standin, org } = await standinWithAcme();
  for (const name of ["Zeta", "Plans", "Alpha"])
    standin.state.addVault({ organizationId: org.id, name });
  await onHostBeside(standin, consoleLines, async (server) => {
    await signInOnPage(page, server, standin);
    const names = page
      .getByRole("region", { name: "Your channels" })
      .locator(".picker-row-open");
    await expect(names).toHaveText(
      [/^Alpha · Acme/, /^Plans · Acme/, /^Zeta · Acme/],
      { timeout: 20_000 },
    );
    await downloadInSync(page, "Zeta");
    await closeChannelFromMenu(page);
    await expect(names).toHaveText(
      [/^Zeta · Acme/, /^Alpha · Acme/, /^Plans · Acme/],
      { timeout: 20_000 },
    );
  });
});

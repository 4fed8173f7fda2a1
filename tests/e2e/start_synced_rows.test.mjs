// The start screen's rows of synced channels say what is so on this computer: a channel whose
// folder was removed outside is not said to be synced.
import fs from "node:fs";
import { test, expect } from "./fixtures.mjs";
import { closeChannelFromMenu, withSyncedChannel } from "./signInPage.mjs";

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

// A folder whose sync was stopped remembers the channel it came from. When that channel is on
// another server, or can no longer be reached, turning sync on makes a new channel: the channel's
// General page says so, with the channel and both servers named, before anything is made.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { channelFolderOf } from "./filesOnDisk.mjs";
import {
  addChannelsWithNotes,
  downloadInSync,
  signInOnPage,
  standinWithAcme,
} from "./signInPage.mjs";

const settings = (page) => page.getByRole("dialog", { name: "Settings" });
const goTo = (page, name) =>
  settings(page)
    .getByRole("navigation", { name: "Settings pages" })
    .getByRole("link", { name })
    .click();

test("turning sync on for a folder of a channel elsewhere says first that it makes a new channel", async ({
  page,
}) => {
  test.setTimeout(120_000);
  const { standin, org } = await standinWithAcme();
  const server = await startServe();
  try {
    const { Plans: plans } = addChannelsWithNotes(standin, org, {
      Plans: { "Plan.md": "# Plan\n" },
    });
    await signInOnPage(page, server, standin);
    await downloadInSync(page, "Plans");
    const folder = channelFolderOf(server.home, plans.id);

    await page.getByRole("button", { name: "Channel settings" }).click();
    await goTo(page, "Sync");
    await settings(page)
      .getByRole("button", { name: "Stop syncing Plans…" })
      .click({ timeout: 10_000 });
    await page
      .getByRole("dialog", { name: "Stop syncing Plans?" })
      .getByRole("button", { name: "Stop syncing" })
      .click();
    await expect(
      page.getByRole("heading", {
        name: "Kept on this computer. Not syncing.",
      }),
    ).toBeVisible();

    const record = path.join(folder, ".context", "config.json");
    const thisHost = new URL(standin.url).host;
    const cases = [
      {
        from: { serverUrl: "https://notes.elsewhere.example/" },
        says: `This folder was part of Plans in Acme on notes.elsewhere.example. This app is connected to ${thisHost}, so turning on sync makes a new channel for it there in Acme.`,
      },
      {
        from: { vaultId: "a-channel-gone-from-the-server" },
        says: "You can no longer reach Plans in Acme, the channel this folder came from, so turning on sync makes a new channel for it in Acme.",
      },
    ];
    const read = () => JSON.parse(fs.readFileSync(record, "utf8"));
    await expect.poll(() => read().detachedFrom?.vaultName).toBe("Plans");
    for (const { from, says } of cases) {
      const kept = read();
      kept.detachedFrom = {
        ...kept.detachedFrom,
        serverUrl: standin.url,
        vaultId: plans.id,
        ...from,
      };
      fs.writeFileSync(record, JSON.stringify(kept));
      // The settings read the folder's record as they open.
      await page.keyboard.press("Escape");
      await expect(settings(page)).toHaveCount(0);
      await page.getByRole("button", { name: "Channel settings" }).click();
      await goTo(page, "General");
      const turnOn = settings(page).getByRole("region", {
        name: "Turn on sync & sharing",
      });
      await expect(turnOn.getByText(says, { exact: true })).toBeVisible();
      await expect(
        turnOn.getByRole("button", { name: "Turn on sync…" }),
      ).toBeVisible();
    }
  } finally {
    await server.stop();
    await standin.stop();
  }
});

// The channel column on the real page, signed in to the stand-in with two of the workspace's
// channels downloaded here: a press on the other channel's tile (by pointer or by Enter) opens it,
// and each channel on screen shows as a synced channel of Acme. With a channel open, the tile of a
// second workspace whose channel is not on this computer asks where that workspace goes, over the
// channel on screen: Escape, or Not now on the offer that follows, goes back to that channel, and
// answering offers the new channel, which downloads and opens.
import { test, expect } from "./fixtures.mjs";
import {
  downloadTwoChannels,
  standinWithAcme,
  onHostBeside,
} from "./signInPage.mjs";

test("a channel tile in the column opens its channel", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, ada, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    for (const name of ["Plans", "Research"])
      standin.state.addVault({ organizationId: org.id, name });
    const bravo = standin.state.addOrg({ name: "Bravo", ownerId: ada.id });
    standin.state.addVault({ organizationId: bravo.id, name: "Letters" });
    await downloadTwoChannels(page, server, standin, "Research", "Plans");

    const column = page.getByRole("navigation", { name: "Channels in Acme" });
    const header = page.locator(".sidebar-header");
    const onScreen = header.locator(".sidebar-channel-name");
    const synced = async () => {
      await expect(header.locator(".sync-chip")).toHaveText("In sync", {
        timeout: 30_000,
      });
      await expect(header.locator(".sidebar-workspace")).toHaveText("Acme");
      await expect(header.locator(".sidebar-note")).toHaveCount(0);
    };
    await synced();
    await column.getByRole("button", { name: "Research" }).click();
    await expect(onScreen).toHaveText("Research", { timeout: 30_000 });
    await expect(
      column.getByRole("button", { name: "Research" }),
    ).toHaveAttribute("aria-current", "true");
    await synced();

    await column.getByRole("button", { name: "Plans" }).focus();
    await page.keyboard.press("Enter");
    await expect(onScreen).toHaveText("Plans", { timeout: 30_000 });
    await synced();

    const bravoTile = page
      .getByRole("navigation", { name: "Workspaces" })
      .getByRole("button", { name: "Bravo" });
    const where = page.getByRole("dialog", {
      name: /Where should Bravo live on this computer\?$/,
    });
    // Escape goes back to the channel that was open, syncing again.
    await bravoTile.click();
    await expect(where).toBeVisible({ timeout: 30_000 });
    await expect(
      where.getByRole("radio", { name: /A new folder/ }),
    ).toBeFocused();
    await page.keyboard.press("Escape");
    await expect(where).toBeHidden();
    await expect(onScreen).toHaveText("Plans", { timeout: 30_000 });
    await synced();

    await bravoTile.click();
    await expect(where).toBeVisible({ timeout: 30_000 });
    await where.getByRole("button", { name: "Use this folder" }).click();
    // The channels to download are offered on the start screen, in place of the channel that was open.
    const offer = page.getByRole("region", { name: "Welcome to Bravo" });
    await expect(offer).toBeVisible({ timeout: 30_000 });
    await expect(page.locator(".sidebar-header")).toHaveCount(0);
    // Not now goes back too; the workspace's folder is kept, so its tile then offers the download at once.
    await offer.getByRole("button", { name: "Not now" }).click();
    await expect(onScreen).toHaveText("Plans", { timeout: 30_000 });
    await synced();
    await bravoTile.click();
    await offer.getByRole("button", { name: "Download 1 channel" }).click();
    await expect(onScreen).toHaveText("Letters", { timeout: 30_000 });
    await expect(bravoTile).toHaveAttribute("aria-current", "true");
  });
});

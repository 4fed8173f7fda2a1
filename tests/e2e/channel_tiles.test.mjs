// The channel column on the real page, signed in to the stand-in with two of the workspace's
// channels downloaded here: a press on the other channel's tile (by pointer or by Enter) opens it,
// and each channel on screen shows as a synced channel of Acme.
import { test, expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { downloadTwoChannels, standinWithAcme } from "./signInPage.mjs";

test("a channel tile in the column opens its channel", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  const server = await startServe();
  try {
    for (const name of ["Plans", "Research"])
      standin.state.addVault({ organizationId: org.id, name });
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
  } catch (error) {
    console.log(consoleLines.map((l) => `${l.type} ${l.text}`).join("\n"));
    throw error;
  } finally {
    await server.stop();
    await standin.stop();
  }
});

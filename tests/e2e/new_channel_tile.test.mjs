// The channel column of a signed-in owner's workspace ends with a tile that starts a new channel
// there: by the keyboard it opens the channel-creation dialog for that workspace, and with the
// channels' names shown it reads "New channel".
import { test, expect } from "./fixtures.mjs";
import {
  downloadFromPicker,
  signInOnPage,
  withPlansNote,
} from "./signInPage.mjs";

test("the channel column's new-channel tile opens the channel-creation dialog of its workspace", async ({
  page,
}) => {
  await withPlansNote(async ({ standin, server }) => {
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    const column = page.getByRole("navigation", { name: "Channels in Acme" });
    const tile = column.getByRole("button", { name: "New channel in Acme" });
    await tile.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", {
      name: "Create a channel in Acme",
    });
    await expect(dialog).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
    await expect(tile).toBeFocused();

    await column.getByRole("button", { name: "Show channel names" }).click();
    await expect(tile).toHaveText("+New channel");
    const [plans, added] = await Promise.all([
      column.getByRole("button", { name: "Plans" }).boundingBox(),
      tile.boundingBox(),
    ]);
    expect(added.y, "the tile sits under the channels").toBeGreaterThan(
      plans.y + plans.height,
    );
    expect(
      Math.abs(added.x - plans.x),
      "the tile lines up with the channels",
    ).toBeLessThan(2);
    expect(
      Math.abs(added.height - plans.height),
      "the tile is as high as a channel's",
    ).toBeLessThan(2);
  });
});

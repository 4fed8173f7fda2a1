// The channel column over a workspace kept on this computer, on the real page: its channels are
// the column's tiles, the open one current; the keys move between them and open another, and a
// tile's menu offers the channel's settings and its folder.
import { test, expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import {
  notesAndIdeas,
  openTileByKeys,
  showChannel,
} from "./channelOnPage.mjs";

test("the column shows the kept workspace's channels; the keys open another and a tile's menu its settings", async ({
  page,
}) => {
  const server = await startServe();
  try {
    const notes = await notesAndIdeas(server);
    await showChannel(page, server, notes);

    const column = page.getByRole("navigation", {
      name: "Channels on this computer",
    });
    const tiles = column.locator(".vault-col-tile");
    await expect(tiles).toHaveCount(2);
    await expect(column.getByRole("button", { name: "Notes" })).toHaveAttribute(
      "aria-current",
      "true",
    );
    await expect(
      column.getByRole("button", { name: "Ideas" }),
    ).not.toHaveAttribute("aria-current", "true");

    await openTileByKeys(page, column, "Notes", "Ideas");
    await expect(column.getByRole("button", { name: "Ideas" })).toHaveAttribute(
      "aria-current",
      "true",
    );

    // The menu of the tile of the channel not on screen: its settings open it first.
    await column.getByRole("button", { name: "Notes" }).focus();
    await page.keyboard.press("Shift+F10");
    const menu = page.getByRole("menu", { name: "Notes channel menu" });
    await expect(menu.getByRole("menuitem")).toHaveText([
      "Channel settings",
      "Show the folder",
    ]);
    await menu.getByRole("menuitem", { name: "Channel settings" }).focus();
    await page.keyboard.press("Enter");
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toHaveText("Notes");
    await expect(page.getByRole("dialog", { name: "Settings" })).toBeVisible();
    await expect(page.locator("#settings-page-title")).toHaveText("General");
  } finally {
    await server.stop();
  }
});

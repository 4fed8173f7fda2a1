// The start screen's column, on the real page with no channel open: this computer's channels by
// name and the sidebar foot; a channel opened from it by the keys shows its notes, and the live
// region is the same one in both layouts.
import { test, expect, checkInBothThemes } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { notesAndIdeas, openTileByKeys } from "./channelOnPage.mjs";

test("with no channel open the column lists the kept channels by name; the keys open one and its tree shows", async ({
  page,
}, testInfo) => {
  const server = await startServe();
  try {
    const notes = await notesAndIdeas(server);

    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${server.base}?token=${server.token}`);
    const aside = page.locator("aside.welcome-column");
    const column = aside.getByRole("navigation", {
      name: "Channels on this computer",
    });
    await expect(column.locator(".vault-col-name")).toHaveText([
      "Ideas",
      "Notes",
    ]);
    // Names always show here: the toggle is left out.
    await expect(
      column.getByRole("button", { name: "Show channel names" }),
    ).toHaveCount(0);
    const foot = aside.locator(".shell-foot");
    await expect(foot.getByRole("button", { name: "Settings" })).toBeVisible();
    await expect(foot.locator(".profile-name")).toHaveText("Not signed in");

    await checkInBothThemes(page, testInfo, ".app-shell", "welcome-1280");
    await page.setViewportSize({ width: 800, height: 600 });
    await checkInBothThemes(page, testInfo, ".app-shell", "welcome-800");

    // The foot's Settings opens the settings with no channel open.
    await foot.getByRole("button", { name: "Settings" }).focus();
    await page.keyboard.press("Enter");
    await expect(page.getByRole("dialog", { name: "Settings" })).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(page.getByRole("dialog", { name: "Settings" })).toHaveCount(0);

    // The rail's device tile stands for the kept channels here too, current once one of them is open.
    const device = page
      .getByRole("navigation", { name: "Workspaces" })
      .getByRole("button", { name: "On this computer" });
    await expect(device).toBeVisible();
    await expect(device).not.toHaveClass(/current/);

    await page.evaluate(() => {
      window.__liveRegion = document.querySelector(".live-region");
    });
    await openTileByKeys(page, column, "Ideas", "Notes");
    await expect(
      page.locator('.sidebar-tree-wrap [role="treeitem"][data-path="Plan.md"]'),
    ).toBeVisible();
    // The tile that held the keyboard went with the start screen: the keys are in the tree now.
    await expect
      .poll(() =>
        page.evaluate(
          () =>
            document.activeElement?.closest(
              '.sidebar-tree-wrap [role="tree"]',
            ) !== null,
        ),
      )
      .toBe(true);
    await expect(page.locator("aside.welcome-column")).toHaveCount(0);
    await expect(device).toHaveClass(/current/);
    // One live region for both layouts: what it was saying when the channel opened stays.
    expect(
      await page.evaluate(
        () => document.querySelector(".live-region") === window.__liveRegion,
      ),
    ).toBe(true);
  } finally {
    await server.stop();
  }
});

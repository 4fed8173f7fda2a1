// The tree's manual order: a note dragged to another place in its own folder shows there at once,
// and the folder's "Reset manual order" puts its notes back in name order.
import { test, expect } from "./fixtures.mjs";
import { chooseFromMenu, treeItem, withChannelOnPage } from "./channelOnPage.mjs";

/** The rows' paths from the top of the tree down. */
const rowsShown = (page) =>
  page
    .locator('.sidebar-tree-wrap [role="treeitem"]')
    .evaluateAll((rows) =>
      rows
        .map((r) => [r.dataset.path, r.getBoundingClientRect().top])
        .sort((a, b) => a[1] - b[1])
        .map(([p]) => p),
    );

test("a note dragged within its folder shows where it was dropped, until the order is reset", async ({ page }) => {
  await withChannelOnPage(page, { "a.md": "a\n", "b.md": "b\n", "c.md": "c\n" }, async () => {
    await expect.poll(() => rowsShown(page)).toEqual(["a.md", "b.md", "c.md"]);
    // Dropped on the top edge of the first row: the line above it.
    const from = await treeItem(page, "c.md").boundingBox();
    const to = await treeItem(page, "a.md").boundingBox();
    await page.mouse.move(from.x + 40, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 40, from.y + from.height / 2 - 8);
    await page.mouse.move(to.x + 40, to.y + 3, { steps: 4 });
    await expect(page.locator(".drop-cursor")).toBeVisible();
    await page.mouse.up();
    await expect.poll(() => rowsShown(page)).toEqual(["c.md", "a.md", "b.md"]);

    await chooseFromMenu(page, treeItem(page, "b.md"), "Reset manual order");
    await expect.poll(() => rowsShown(page)).toEqual(["a.md", "b.md", "c.md"]);
  });
});

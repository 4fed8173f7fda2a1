// The tree's order: a note dragged to another place in its own folder shows there at once, and the
// folder's "Reset manual order" puts its notes back in name order. Sorted by edit times, the rows
// hold still while the pointer is over the tree.
import fs from "node:fs";
import path from "node:path";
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

test("sorted by edit times, a note written while the pointer is over the tree moves once it leaves", async ({ page }) => {
  await withChannelOnPage(page, { "a.md": "a\n", "b.md": "b\n", "c.md": "c\n" }, async (folder) => {
    // Edited c, then b, then a, a day ago: newest first, c.md comes first.
    const at = (name, ms) => fs.utimesSync(path.join(folder, name), new Date(ms), new Date(ms));
    const dayAgo = Date.now() - 86_400_000;
    ["a.md", "b.md", "c.md"].forEach((name, i) => at(name, dayAgo + i * 1000));
    await page.getByRole("button", { name: "Sort notes" }).click();
    await page.getByRole("menuitemradio", { name: /Recently modified/ }).click();
    await expect.poll(() => rowsShown(page)).toEqual(["c.md", "b.md", "a.md"]);

    await treeItem(page, "b.md").hover();
    fs.writeFileSync(path.join(folder, "a.md"), "a, edited\n");
    at("a.md", Date.now() + 2000);
    fs.writeFileSync(path.join(folder, "d.md"), "d\n");
    at("d.md", Date.now() + 1000);
    // The new note shows where its time puts it; the edited one stays where it was.
    await expect(treeItem(page, "d.md")).toBeVisible();
    await expect.poll(() => rowsShown(page)).toEqual(["d.md", "c.md", "b.md", "a.md"]);

    await page.mouse.move(900, 400);
    await expect.poll(() => rowsShown(page)).toEqual(["a.md", "d.md", "c.md", "b.md"]);
  });
});

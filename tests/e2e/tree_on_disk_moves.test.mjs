// The file tree follows notes and folders moved on disk while their folders are open: a folder
// opened while the tree is read again keeps its rows, a folder found empty is read again as it
// opens, an open folder shows its rows again when it comes back, and quick moves back and forth
// end with each open folder showing what the disk holds.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { treeItem, withChannelOnPage } from "./channelOnPage.mjs";

/** The paths of the rows shown under `folder`, sorted. */
const rowsUnder = (page, folder) =>
  page
    .locator(`.sidebar-tree-wrap [role="treeitem"][data-path^="${folder}/"]`)
    .evaluateAll((rows) => rows.map((r) => r.dataset.path).sort());

/** The notes in `folder` on disk, as tree paths, sorted. */
const onDisk = (root, folder) =>
  fs
    .readdirSync(path.join(root, folder))
    .map((name) => `${folder}/${name}`)
    .sort();

/** Opens the folder's row from the tree and waits until `shown` shows under it. */
async function openFolder(page, folder, shown) {
  await treeItem(page, folder).click();
  await expect(treeItem(page, folder)).toHaveAttribute("aria-expanded", "true");
  await expect(treeItem(page, shown)).toBeVisible();
}

test("a folder opened while the tree is read again keeps its rows", async ({ page }) => {
  await withChannelOnPage(page, { "Ideas/Seed.md": "seed\n", "Plan.md": "# Plan\n" }, async (folder) => {
    // The listing of the tree's top, asked for again once a folder shows up on disk, is held
    // until the person has opened a folder.
    let release;
    const released = new Promise((done) => (release = done));
    let held = 0;
    await page.route(/\/ipc\/list_children$/, async (route) => {
      if (JSON.parse(route.request().postData() ?? "{}").path === "") {
        held += 1;
        await released;
      }
      await route.continue();
    });
    fs.mkdirSync(path.join(folder, "Later"));
    await expect.poll(() => held).toBeGreaterThan(0);
    await openFolder(page, "Ideas", "Ideas/Seed.md");
    release();
    await expect(treeItem(page, "Later")).toBeVisible();
    await expect(treeItem(page, "Ideas")).toHaveAttribute("aria-expanded", "true");
    await expect(treeItem(page, "Ideas/Seed.md")).toBeVisible();
  });
});

test("a folder found empty is read again as it opens", async ({ page }) => {
  await withChannelOnPage(page, { "Plan.md": "# Plan\n", "Later/.keep": "" }, async (folder) => {
    await expect(treeItem(page, "Later")).toBeVisible();
    // The read that the report of the new note asks for is held: the opening's own read shows it.
    let held = 0;
    await page.route(/\/ipc\/list_children$/, async (route) => {
      if (JSON.parse(route.request().postData() ?? "{}").path === "Later" && ++held === 1) return;
      await route.continue();
    });
    fs.renameSync(path.join(folder, "Plan.md"), path.join(folder, "Later/Plan.md"));
    await expect.poll(() => held).toBe(1);
    await treeItem(page, "Later").click();
    await expect(treeItem(page, "Later/Plan.md")).toBeVisible();
  });
});

test("an open folder moved away on disk and back shows its rows again", async ({ page }) => {
  await withChannelOnPage(page, { "Ideas/Seed.md": "seed\n", "Plan.md": "# Plan\n" }, async (folder) => {
    await openFolder(page, "Ideas", "Ideas/Seed.md");
    fs.renameSync(path.join(folder, "Ideas"), path.join(folder, "Away"));
    await expect(treeItem(page, "Ideas")).toHaveCount(0);
    await expect(treeItem(page, "Away")).toBeVisible();
    fs.renameSync(path.join(folder, "Away"), path.join(folder, "Ideas"));
    // Still open where it was: its rows show, asked for again.
    await expect(treeItem(page, "Ideas")).toHaveAttribute("aria-expanded", "true");
    await expect(treeItem(page, "Ideas/Seed.md")).toBeVisible();
  });
});

test("notes moved back and forth on disk end in the open folders the disk has them in", async ({ page }) => {
  const notes = { "B/keep.md": "keep\n" };
  for (let i = 0; i < 6; i++) notes[`A/n${i}.md`] = `note ${i}\n`;
  await withChannelOnPage(page, notes, async (folder) => {
    await openFolder(page, "A", "A/n0.md");
    await openFolder(page, "B", "B/keep.md");
    const move = (name, from, to) => fs.renameSync(path.join(folder, from, name), path.join(folder, to, name));
    for (let round = 0; round < 4; round++) {
      // All into B, then every other one back to A.
      for (const name of fs.readdirSync(path.join(folder, "A"))) move(name, "A", "B");
      for (let i = round % 2; i < 6; i += 2) move(`n${i}.md`, "B", "A");
    }
    for (const name of ["A", "B"]) {
      await expect.poll(() => rowsUnder(page, name), { timeout: 30_000 }).toEqual(onDisk(folder, name));
      await expect(treeItem(page, name)).toHaveAttribute("aria-expanded", "true");
    }
  });
});

test("the row with the keyboard moved away on disk leaves the keyboard in the tree, where the arrows go on", async ({ page }) => {
  await withChannelOnPage(page, { "Ideas/Seed.md": "seed\n", "Plan.md": "# Plan\n" }, async (folder) => {
    await openFolder(page, "Ideas", "Ideas/Seed.md");
    await page.keyboard.press("ArrowDown");
    await expect(treeItem(page, "Ideas/Seed.md")).toBeFocused();
    fs.renameSync(path.join(folder, "Ideas"), path.join(folder, "Thoughts"));
    await expect(treeItem(page, "Ideas/Seed.md")).toHaveCount(0);
    const focused = page.locator(".sidebar-tree-wrap .tree-row:focus");
    await expect(focused).toHaveCount(1);
    const row = await focused.getAttribute("data-tree-path");
    await page.keyboard.press("ArrowDown");
    await expect(focused).not.toHaveAttribute("data-tree-path", row);
  });
});

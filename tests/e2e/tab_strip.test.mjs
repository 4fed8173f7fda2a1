// The tab strip with more notes open than it can show: the open note's tab is scrolled whole into
// sight, its close button too, and Ctrl+Tab wraps round to the first tab and brings it into sight.
// Many tabs shrink no further than a short name shows whole, and the strip scrolls; a narrow header
// keeps the controls of a synced note on one row under the tabs. Closing the last tab leaves the
// keyboard in the file tree, Delete on another leaves it on the tab taking its place; the arrow
// keys, Home and End move the keyboard among the tabs.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, withChannelOnPage } from "./channelOnPage.mjs";
import {
  downloadFromPicker,
  signInOnPage,
  withPlansNote,
} from "./signInPage.mjs";

/** Whether the keyboard is in the file tree (the tree or one of its rows). */
const keysInTree = (page) =>
  page.evaluate(
    () =>
      document.activeElement?.closest('.sidebar-tree-wrap [role="tree"]') !==
      null,
  );

test("closing the last tab, by Ctrl+W in its note or Delete on the tab, hands the keyboard to the file tree", async ({
  page,
}, testInfo) => {
  await withChannelOnPage(page, { "a.md": "# A\n" }, async () => {
    const tabs = page.getByRole("tablist", { name: "Open files" });
    for (const close of [
      async () => {
        await page.locator(".editor-column .cm-content").first().focus();
        await page.keyboard.press("Control+w");
      },
      async () => {
        await tabs.getByRole("tab", { name: "a" }).focus();
        await page.keyboard.press("Delete");
      },
    ]) {
      await openNote(page, "a.md");
      await close();
      await expect(tabs.getByRole("tab")).toHaveCount(0);
      await expect(page.locator(".empty-state")).toBeVisible();
      await expect.poll(() => keysInTree(page)).toBe(true);
      await page.screenshot({
        path: testInfo.outputPath("closed-last-tab.png"),
      });
      // From there the keys open a note again.
      await page.keyboard.press("Enter");
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "a.md",
      );
      await expect(page.locator(".editor-column .cm-content")).toBeFocused();
      await page.keyboard.press("Control+w");
      await expect.poll(() => keysInTree(page)).toBe(true);
    }
  });
});

test("the arrow keys, Home and End move the keyboard among the tabs, wrapping, and Enter opens the tab it is on", async ({
  page,
}) => {
  const notes = { "a.md": "# A\n", "b.md": "# B\n", "c.md": "# C\n" };
  await withChannelOnPage(page, notes, async () => {
    for (const p of Object.keys(notes)) await openNote(page, p);
    const tabs = page.getByRole("tablist", { name: "Open files" });
    const tab = (name) => tabs.getByRole("tab", { name, exact: true });
    await tab("c").focus();
    for (const [key, name] of [
      ["ArrowRight", "a"],
      ["ArrowRight", "b"],
      ["ArrowLeft", "a"],
      ["ArrowLeft", "c"],
      ["Home", "a"],
      ["End", "c"],
      ["ArrowLeft", "b"],
    ]) {
      await page.keyboard.press(key);
      await expect(tab(name), `${key} moves to ${name}`).toBeFocused();
    }
    // Moving the keyboard opens nothing; Enter opens the tab it is on.
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "c.md",
    );
    await page.keyboard.press("Enter");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "b.md",
    );
    await expect(tab("b")).toHaveAttribute("aria-selected", "true");
  });
});

test("Delete on a focused tab closes it, with Shift or Ctrl held too", async ({
  page,
}) => {
  const notes = { "a.md": "# A\n", "b.md": "# B\n", "c.md": "# C\n", "d.md": "# D\n" };
  await withChannelOnPage(page, notes, async () => {
    for (const p of Object.keys(notes)) await openNote(page, p);
    const tabs = page.getByRole("tablist", { name: "Open files" });
    const tab = (name) => tabs.getByRole("tab", { name, exact: true });
    for (const [key, name, left] of [
      ["Delete", "a", 3],
      ["Shift+Delete", "b", 2],
      ["Control+Delete", "c", 1],
    ]) {
      await tab(name).focus();
      await page.keyboard.press(key);
      await expect(tabs.getByRole("tab"), `${key} closes ${name}`).toHaveCount(left);
      await expect(tab(name)).toHaveCount(0);
    }
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", "d.md");
  });
});

/** Whether the element's box lies inside the tab strip's visible box. */
const insideStrip = (locator) =>
  locator.evaluate((el) => {
    const strip = el.closest(".tab-strip").getBoundingClientRect();
    const box = el.getBoundingClientRect();
    return box.left >= strip.left - 0.5 && box.right <= strip.right + 0.5;
  });

test("the open note's tab, with its close button, is scrolled into the tab strip", async ({
  page,
}) => {
  const notes = {};
  for (let i = 1; i <= 14; i++) notes[`Note ${i}.md`] = `# Note ${i}\n`;
  await page.setViewportSize({ width: 1280, height: 800 });
  await withChannelOnPage(page, notes, async () => {
    for (let i = 1; i <= 14; i++) await openNote(page, `Note ${i}.md`);
    const tabs = page.getByRole("tablist", { name: "Open files" });
    await expect(tabs.getByRole("tab")).toHaveCount(14);
    const last = page.locator('.tab[data-path="Note 14.md"]');
    await expect.poll(() => insideStrip(last.locator(".tab-close"))).toBe(true);
    await expect.poll(() => insideStrip(last.getByRole("tab"))).toBe(true);

    await page.locator(".editor-column .cm-content").first().click();
    await page.keyboard.press("Control+Tab");
    await expect(
      tabs.getByRole("tab", { name: "Note 1", exact: true }),
    ).toHaveAttribute("aria-selected", "true");
    const first = page.locator('.tab[data-path="Note 1.md"]');
    await expect
      .poll(() => insideStrip(first.locator(".tab-close")))
      .toBe(true);
  });
});

/** How many rows the header's regions take: a region that starts below the row above's bottom starts a row. */
const headerRows = (page) =>
  page.evaluate(() => {
    const boxes = [...document.querySelectorAll(".main-header > *")]
      .map((el) => el.getBoundingClientRect())
      .filter((box) => box.height > 0)
      .sort((a, b) => a.top - b.top);
    let rows = 0;
    let bottom = -Infinity;
    for (const box of boxes) {
      if (box.top >= bottom - 1) rows += 1;
      bottom = Math.max(bottom, box.bottom);
    }
    return rows;
  });
const cutNames = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.tab [role="tab"]')]
      .filter((tab) => tab.scrollWidth > tab.clientWidth)
      .map((tab) => tab.textContent),
  );

test("many tabs keep short names whole and scroll, and a narrow header keeps its controls on one row", async ({
  page,
}, testInfo) => {
  test.slow();
  const notes = {};
  for (let i = 1; i <= 13; i++) notes[`Note ${i}.md`] = `# Note ${i}\n`;
  await page.setViewportSize({ width: 1280, height: 800 });
  await withPlansNote(async ({ standin, server }) => {
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    await page
      .locator('.tree-row[data-tree-path="Plan.md"]')
      .click({ timeout: 30_000 });
    await expect(page.locator(".history-button")).toBeVisible();
    // At 150 % of a 1280 px window: the tabs on a row, the controls of a synced note on one under it.
    await page.setViewportSize({ width: 853, height: 533 });
    await expect.poll(() => headerRows(page)).toBe(2);
    await page.screenshot({ path: testInfo.outputPath("header-853.png") });
  });

  await page.setViewportSize({ width: 1280, height: 800 });
  await withChannelOnPage(page, notes, async () => {
    for (let i = 1; i <= 13; i++) await openNote(page, `Note ${i}.md`);
    expect(await cutNames(page)).toEqual([]);
    const strip = page.locator(".tab-strip");
    expect(await strip.evaluate((el) => el.scrollWidth > el.clientWidth)).toBe(
      true,
    );
    expect(await headerRows(page)).toBe(1);
    await page.screenshot({ path: testInfo.outputPath("tabs-1280.png") });
  });
});

test("Delete on a focused tab leaves the keyboard on the tab taking its place, so a second Delete closes that tab and edits no note", async ({
  page,
}) => {
  const notes = { "Home.md": "# Home\n", "Plan.md": "# Plan\n", "Pear.md": "# Pear\n" };
  await withChannelOnPage(page, notes, async (folder) => {
    for (const p of Object.keys(notes)) await openNote(page, p);
    const tabs = page.getByRole("tablist", { name: "Open files" });
    const tab = (name) => tabs.getByRole("tab", { name, exact: true });
    await tab("Pear").focus();
    await page.keyboard.press("Delete");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", "Plan.md");
    await expect(page.locator(".editor-column .cm-content")).toContainText("Plan");
    // Past the opening's own focus of its editor.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 200))));
    await expect(tab("Plan")).toBeFocused();
    await page.keyboard.press("Delete");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", "Home.md");
    await expect(tab("Home")).toBeFocused();
    await expect(tabs.getByRole("tab")).toHaveCount(1);
    for (const [name, text] of Object.entries(notes))
      expect(fs.readFileSync(path.join(folder, name), "utf8")).toBe(text);
  });
});

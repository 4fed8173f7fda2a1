// The tab strip with more notes open than it can show: the open note's tab is scrolled whole into
// sight, its close button too, and Ctrl+Tab wraps round to the first tab and brings it into sight.
import { test, expect } from "./fixtures.mjs";
import { openNote, withChannelOnPage } from "./channelOnPage.mjs";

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

// The shell on the real page fills the window exactly at any size: the page itself never scrolls,
// only its regions do (the file tree, the editor, the backlinks), each within its own height; and
// Mod+F opens the search dialog alone.
import { test, expect } from "./fixtures.mjs";
import { openNote, withChannelOnPage } from "./channelOnPage.mjs";

const LONG = `# Long\n\n${Array.from({ length: 160 }, (_, i) => `Line ${i + 1} of a long note.`).join("\n\n")}\n\nThe end.\n`;
const notes = {
  "Long.md": LONG,
  "Linked.md": "Points at [[Target]].\n",
  "Target.md": "---\ntags: [x]\n---\nThe target.\n",
  "A note with a rather long name.md": "a\n",
  "Another note with a long name.md": "b\n",
};

/** How far the page scrolled, and how tall its document is against the window. */
const pageScroll = (page) =>
  page.evaluate(() => ({
    top: document.scrollingElement.scrollTop,
    left: document.scrollingElement.scrollLeft,
    over: document.scrollingElement.scrollHeight - window.innerHeight,
    shell: Math.round(
      document.querySelector(".app-shell").getBoundingClientRect().height -
        window.innerHeight,
    ),
  }));

const stillFits = async (page, when) =>
  expect(await pageScroll(page), when).toEqual({
    top: 0,
    left: 0,
    over: 0,
    shell: 0,
  });

const top = async (locator) => (await locator.boundingBox()).y;

for (const [width, height] of [
  [800, 600],
  [1920, 1080],
]) {
  test(`at ${width}×${height} the page never scrolls and the long note scrolls inside the editor`, async ({
    page,
  }) => {
    test.slow();
    await page.setViewportSize({ width, height });
    await withChannelOnPage(page, notes, async () => {
      await stillFits(page, "after boot");
      const header = page.locator(".main-header");
      const sidebar = page.locator(".sidebar-header");
      const [headerTop, sidebarTop] = [await top(header), await top(sidebar)];

      // The wiki-link completion.
      const editor = await openNote(page, "Linked.md");
      await editor.click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type(" [[Tar");
      await expect(page.locator(".cm-tooltip-autocomplete")).toBeVisible();
      await stillFits(page, "with the completion open");
      await page.keyboard.press("Escape");

      // The backlinks panel and the properties panel.
      await openNote(page, "Target.md");
      const backlinks = page.getByRole("region", { name: "Backlinks" });
      await backlinks.getByRole("button", { name: /^Backlinks/ }).click();
      await expect(backlinks.locator(".backlinks-list")).toBeVisible();
      await stillFits(page, "with the backlinks open");
      await page.locator(".prop-fold").click();
      await expect(
        page.getByRole("table", { name: "Note properties" }),
      ).toBeVisible();
      await stillFits(page, "with the properties open");

      // A long note scrolls to its end with the wheel and with the keys, inside the editor.
      await openNote(page, "Long.md");
      const scroller = page.locator(".editor-column .cm-scroller");
      const end = page.locator(".cm-line", { hasText: "The end." });
      const box = await scroller.boundingBox();
      expect(box.y + box.height).toBeLessThanOrEqual(height + 1);
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await expect(async () => {
        await page.mouse.wheel(0, 4000);
        await expect(end).toBeInViewport({ timeout: 500 });
      }).toPass();
      await stillFits(page, "after the wheel");
      expect([await top(header), await top(sidebar)]).toEqual([
        headerTop,
        sidebarTop,
      ]);
      await page.locator(".cm-line", { hasText: "Line 150 " }).click();
      await page.keyboard.press("Control+Home");
      await expect(
        page.locator(".cm-line", { hasText: "Line 1 of" }),
      ).toBeInViewport();
      await page.keyboard.press("Control+End");
      await expect(end).toBeInViewport();
      await stillFits(page, "after the keys");
      expect([await top(header), await top(sidebar)]).toEqual([
        headerTop,
        sidebarTop,
      ]);

      // Four tabs and more keep their names on one line each.
      await openNote(page, "A note with a rather long name.md");
      await openNote(page, "Another note with a long name.md");
      const tabs = page.getByRole("tab");
      await expect.poll(() => tabs.count()).toBeGreaterThanOrEqual(4);
      const lineHeights = await tabs.evaluateAll((all) =>
        all.map((tab) =>
          Math.round(
            tab.scrollHeight / parseFloat(getComputedStyle(tab).lineHeight),
          ),
        ),
      );
      expect(lineHeights.every((lines) => lines <= 1)).toBe(true);
      await stillFits(page, "with four tabs open");
    });
  });
}

test("the file tree's list fills its region at every window height", async ({
  page,
}) => {
  await withChannelOnPage(page, notes, async () => {
    const wrap = page.locator(".sidebar-tree-wrap");
    const list = wrap.getByRole("tree", { name: "Files" });
    for (const height of [600, 900, 1200]) {
      await page.setViewportSize({ width: 1280, height });
      await expect
        .poll(async () => {
          const [outer, inner] = [
            await wrap.boundingBox(),
            await list.boundingBox(),
          ];
          return Math.round(outer.y + outer.height - (inner.y + inner.height));
        }, `the list's bottom at ${height} px`)
        .toBe(0);
      await stillFits(page, `at ${height} px`);
    }
  });
});

test("Mod+F in the editor opens the search dialog and not the editor's find bar", async ({
  page,
}) => {
  await withChannelOnPage(page, notes, async () => {
    const editor = await openNote(page, "Linked.md");
    await editor.click();
    await page.keyboard.press("Control+f");
    await expect(page.locator(".search-dialog")).toHaveCount(1);
    await expect(page.locator(".cm-search")).toHaveCount(0);
    await page.keyboard.press("Control+f");
    await expect(page.locator(".search-dialog")).toHaveCount(0);
    await stillFits(page, "after the search");
  });
});

test("at 800 px wide the header keeps the open notes' tabs readable beside its buttons, and the note's text and properties fit the editor", async ({
  page,
}) => {
  await page.setViewportSize({ width: 800, height: 600 });
  const props =
    "---\ntags: [intro, team]\nstatus: draft\n---\nSome words that run past the width of a narrow editor.\n";
  await withChannelOnPage(
    page,
    { "Plans.md": "a\n", "Ideas.md": props },
    async () => {
      await openNote(page, "Plans.md");
      await openNote(page, "Ideas.md");
      const tabs = page.getByRole("tab");
      await expect(tabs).toHaveText(["Plans", "Ideas"]);
      // Each tab's name shows whole, inside the window, as does every control of the header.
      for (const tab of await tabs.all()) {
        expect(
          await tab.evaluate((t) => t.scrollWidth <= t.clientWidth),
          "a tab's name is cut",
        ).toBe(true);
        await expect(tab).toBeInViewport({ ratio: 1 });
      }
      for (const button of await page
        .locator(".main-header button:not([role=tab])")
        .all())
        await expect(button).toBeInViewport({ ratio: 1 });

      // The text is inset by one gutter on each side of the column, not by two.
      const [text, column] = await page.evaluate(() => {
        const line = document.querySelector(".editor-column .cm-line");
        const style = getComputedStyle(line);
        return [
          line.clientWidth -
            parseFloat(style.paddingLeft) -
            parseFloat(style.paddingRight),
          document.querySelector(".editor-column").clientWidth,
        ];
      });
      expect(Math.round(text)).toBe(column - 2 * 64);

      // The open properties wrap inside the editor rather than widening it past its edge.
      await page.locator(".prop-fold").click();
      await expect(
        page.getByRole("table", { name: "Note properties" }),
      ).toBeVisible();
      const scroller = page.locator(".editor-column .cm-scroller");
      expect(
        await scroller.evaluate((s) => s.scrollWidth - s.clientWidth),
        "the editor is wider than its box",
      ).toBe(0);
    },
  );
});

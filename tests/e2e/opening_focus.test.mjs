// The editor a note opens in takes the keyboard a moment after the frame that shows its text. A
// person who clicks into it and types before that moment keeps the caret where they clicked and
// every key: the opening's focus then leaves the editor alone.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { treeItem, withNoteOnPage } from "./channelOnPage.mjs";

const NOTES = {
  "Alpha.md": "# Alpha\n\nfirst words\n",
  "Beta.md": "# Beta\n\nsecond words\n",
};

/**
 * Holds the page's animation frames until `release` is called; `release` runs them, keeping the
 * zero-delay timers they start (the opening's focus) for `late`.
 */
function holdFrames() {
  const raf = window.requestAnimationFrame.bind(window);
  const timeout = window.setTimeout.bind(window);
  const frames = [];
  const timers = [];
  window.requestAnimationFrame = (callback) => (frames.push(callback), 0);
  window.openingHeld = {
    release() {
      window.requestAnimationFrame = raf;
      window.setTimeout = (fn, ms, ...rest) => (ms ? timeout(fn, ms, ...rest) : (timers.push(fn), 0));
      try {
        for (const callback of frames.splice(0)) callback(performance.now());
      } finally {
        window.setTimeout = timeout;
      }
      return timers.length;
    },
    late: () => timers.splice(0).forEach((fn) => fn()),
  };
}

test("keys typed where the person clicked before the opening's focus comes stay there, in the editor and the file", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Alpha.md", async (folder) => {
    await page.evaluate(holdFrames);
    await treeItem(page, "Beta.md").click();
    const pane = page.locator(".editor-column[data-path]");
    await expect(pane).toHaveAttribute("data-path", "Beta.md");
    const line = pane.locator(".cm-line", { hasText: "second words" });
    await expect(line).toBeVisible();
    // Every focus given to the editor from here on is counted.
    const content = pane.locator(".cm-content");
    await content.evaluate((element) => {
      const view = element.cmTile.root.view;
      const focus = view.focus.bind(view);
      window.focusCalls = 0;
      view.focus = () => (window.focusCalls++, focus());
    });
    // The frame that shows the text is drawn; the focus it starts waits.
    expect(await page.evaluate(() => window.openingHeld.release())).toBeGreaterThan(0);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));

    // A click at the end of "second words", then keys, before the opening's focus.
    const end = await line.evaluate((element) => {
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      let last = null;
      for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) last = node;
      const range = document.createRange();
      range.setStart(last, last.length - 1);
      range.setEnd(last, last.length);
      const box = range.getBoundingClientRect();
      return { x: box.right - 1, y: (box.top + box.bottom) / 2 };
    });
    await page.mouse.click(end.x, end.y);
    await page.keyboard.type("xy", { delay: 20 });
    await page.evaluate(() => window.openingHeld.late());
    await page.keyboard.type("zw", { delay: 20 });

    expect(await page.evaluate(() => window.focusCalls)).toBe(0);
    expect(await content.evaluate((element) => element.cmTile.root.view.state.doc.toString())).toBe(
      "# Beta\n\nsecond wordsxyzw\n",
    );
    await expect(content).toBeFocused();
    await page.keyboard.press("Control+s");
    await expect
      .poll(() => fs.readFileSync(path.join(folder, "Beta.md"), "utf8"))
      .toBe("# Beta\n\nsecond wordsxyzw\n");
  });
});

// The note editor's cursor on the real page: it shows while one types, blinks while the editor
// waits with the focus, and no CSS animation runs on it (a restart per key cost a frame).
import { test, expect } from "./fixtures.mjs";
import { openNote, withChannelOnPage } from "./channelOnPage.mjs";

/** The cursor layer's opacity every `step` ms, `count` times, and its animation's name. */
const sample = (page, count, step) =>
  page.evaluate(
    async ([count, step]) => {
      const layer = document.querySelector(
        ".cm-editor.cm-focused .cm-cursorLayer",
      );
      const seen = [];
      for (let i = 0; i < count; i++) {
        seen.push(getComputedStyle(layer).opacity);
        await new Promise((done) => setTimeout(done, step));
      }
      return {
        seen,
        animation: getComputedStyle(layer).animationName,
        cursors: layer.querySelectorAll(".cm-cursor").length,
      };
    },
    [count, step],
  );

test("the cursor shows while keys are typed and blinks while the editor waits", async ({
  page,
}) => {
  await withChannelOnPage(
    page,
    { "Plan.md": "# Plan\n\nSome text.\n" },
    async () => {
      const editor = await openNote(page, "Plan.md");
      await editor.click();
      await page.keyboard.press("Control+End");

      // Keys 100 ms apart, each sampled right after: the cursor is shown each time.
      const shown = [];
      for (const key of "typing") {
        await page.keyboard.type(key);
        shown.push((await sample(page, 1, 0)).seen[0]);
        await page.waitForTimeout(100);
      }
      expect(shown).toEqual(Array(6).fill("1"));

      // Waiting, it hides and shows again (half a period each, 600 ms), with no animation running.
      const waiting = await sample(page, 20, 100);
      expect(waiting.animation).toBe("none");
      expect(waiting.cursors).toBe(1);
      expect(waiting.seen).toContain("0");
      expect(waiting.seen.lastIndexOf("1")).toBeGreaterThan(
        waiting.seen.indexOf("0"),
      );
    },
  );
});

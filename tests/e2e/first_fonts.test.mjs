// The body text's two faces (Bai Jamjuree 400 and 600) are asked for with the page's scripts, on
// the shipped page over a channel kept here: before the page's first host call, each fetched once
// (the stylesheet's own request takes the early one), and the faces the channel's screen draws in.
import { test, expect } from "./fixtures.mjs";
import { treeItem, withChannelOnPage } from "./channelOnPage.mjs";

test("the body text's faces come before the first host call, once each, and draw the channel's screen", async ({
  page,
}) => {
  const asked = [];
  page.on("request", (request) => {
    const at = new URL(request.url()).pathname;
    if (at.endsWith(".woff2") || at.startsWith("/ipc/")) asked.push(at);
  });
  await withChannelOnPage(page, { "Plan.md": "# Plan\n" }, async () => {
    await expect(treeItem(page, "Plan.md")).toBeVisible();
    await page.evaluate(() => document.fonts.ready);
    const firstCall = asked.findIndex((at) => at.startsWith("/ipc/"));
    for (const weight of [400, 600]) {
      const face = asked.filter((at) =>
        at.includes(`/bai-jamjuree-latin-${weight}-normal-`),
      );
      expect(face, `the ${weight} face, fetched once`).toHaveLength(1);
      expect(
        asked.indexOf(face[0]),
        `the ${weight} face, before the first host call`,
      ).toBeLessThan(firstCall);
      const drawn = await page.evaluate(
        (w) => document.fonts.check(`${w} 16px "Bai Jamjuree"`),
        weight,
      );
      expect(drawn, `the ${weight} face is loaded`).toBe(true);
    }
  });
});

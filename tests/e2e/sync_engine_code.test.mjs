// The sync engine's code comes only to a page that syncs: a channel kept on this computer opens,
// takes typing and saves it to disk, and the page fetches the views' chunks ahead once idle, without
// ever asking for the engine's chunk.
import fs from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures.mjs";
import { withNoteOnPage } from "./channelOnPage.mjs";

test("a channel kept on this computer is edited and saved without the sync engine's code", async ({
  page,
}) => {
  test.slow();
  const asked = [];
  page.on("request", (request) => asked.push(new URL(request.url()).pathname));
  await withNoteOnPage(
    page,
    { "Plan.md": "# Plan\n" },
    "Plan.md",
    async (folder, editor) => {
      await editor.click();
      await page.keyboard.press("ControlOrMeta+End");
      await page.keyboard.type("\nkept here");
      await expect
        .poll(() => fs.readFileSync(path.join(folder, "Plan.md"), "utf8"), {
          timeout: 30_000,
        })
        .toContain("kept here");
      // The chunks fetched ahead once the page is idle have come: the engine's would have come with them.
      await expect
        .poll(
          () => asked.some((p) => /\/assets\/VaultSettingsDialog-/.test(p)),
          { timeout: 30_000 },
        )
        .toBe(true);
      expect(asked.filter((p) => /\/assets\/sessionAssembly-/.test(p))).toEqual(
        [],
      );
      // …and the engine is a chunk the first script would fetch, not a part of that script.
      const first = asked.find((p) => /\/assets\/index-[^/]*\.js$/.test(p));
      const script = await page.evaluate(
        (p) => fetch(p).then((r) => r.text()),
        first,
      );
      expect(script).toMatch(/sessionAssembly-[\w-]+\.js/);
    },
  );
});

// The open note renamed on disk by another program, typed into and the page reloaded at once, before
// the page has told the rename from a delete (a synced channel's sync judges a removal after a
// while; a kept channel's page follows the host's report, which comes a moment later): after the
// reload the note opens again at its new name as the same note, holding what was typed in its
// file. In a synced channel it keeps its id on the server, which has the words too, and nothing
// goes to the trash. The old name stays gone.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, withChannelOnPage } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const NOTES = { "Plan.md": "# Plan\n\nfirst line\n", "Other.md": "# Other\n" };
const WORD = "movedword";

/**
 * A synced channel of NOTES: `use` gets the folder, what to do once the page has reloaded and the
 * channel's own checks of `wanted`.
 */
const synced = (page, consoleLines, use) =>
  withSyncedChannel(
    page,
    consoleLines,
    NOTES,
    "Other.md",
    async (folder, listed, serverText) => {
      const planId = [...listed()].find(([, at]) => at === "Plan.md")[0];
      await use(folder, {
        reloaded: () => {},
        check: async (wanted) => {
          await expect
            .poll(() => listed().get(planId), { timeout: 20_000 })
            .toBe("Moved.md");
          await expect
            .poll(() => serverText(planId), { timeout: 20_000 })
            .toBe(wanted);
          expect(listed().size).toBe(2);
          expect(fs.existsSync(path.join(folder, ".context/trash"))).toBe(
            false,
          );
        },
      });
    },
  );

/**
 * A channel of NOTES kept on this computer. Its page follows a rename on disk as soon as the host
 * reports it: the page's look at the renamed file is held until the reload, as when the reload
 * comes before the report. The index keeps the note's id at the new name.
 */
const kept = (page, _consoleLines, use) =>
  withChannelOnPage(page, NOTES, async (folder, server) => {
    const idAt = async (at) =>
      (await server.ok("get_note_meta", { path: at }))?.id;
    const planId = await idAt("Plan.md");
    expect(planId).toEqual(expect.any(String));
    let release;
    const released = new Promise((done) => (release = done));
    await page.route(/\/ipc\/get_note_meta$/, async (route) => {
      if ((route.request().postData() ?? "").includes("Moved.md"))
        await released;
      // The page that asked may have gone with the reload.
      await route.continue().catch(() => undefined);
    });
    await use(folder, {
      reloaded: release,
      check: async () => expect(await idAt("Moved.md")).toBe(planId),
    });
  });

for (const [where, withChannel, when, waitMs] of [
  ["a synced", synced, "at once", 0],
  ["a synced", synced, "a moment later", 1_500],
  ["a kept", kept, "at once", 0],
]) {
  test(`in ${where} channel, a note renamed on disk, typed in ${when} and reloaded, opens again at its new name as the same note with what was typed`, async ({
    page,
    consoleLines,
  }) => {
    if (withChannel === synced) test.slow();
    await withChannel(page, consoleLines, async (folder, after) => {
      await openNote(page, "Plan.md");
      const editor = page
        .locator(".editor-column[data-path] .cm-content")
        .first();
      await editor.click();
      await page.keyboard.press("Control+End");

      fs.renameSync(
        path.join(folder, "Plan.md"),
        path.join(folder, "Moved.md"),
      );
      if (waitMs > 0) await page.waitForTimeout(waitMs);
      await page.keyboard.type(WORD, { delay: 20 });
      await page.evaluate(() => (window.beforeReload = true));
      await page.keyboard.press("Control+r");
      await page.waitForFunction(() => window.beforeReload !== true);
      after.reloaded();

      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Moved.md",
        { timeout: 30_000 },
      );
      await expect(editor).toContainText(WORD);
      const wanted = `${NOTES["Plan.md"]}${WORD}`;
      await expect
        .poll(() => fs.readFileSync(path.join(folder, "Moved.md"), "utf8"), {
          timeout: 20_000,
        })
        .toBe(wanted);
      await after.check(wanted);
      expect(fs.existsSync(path.join(folder, "Plan.md"))).toBe(false);
    });
  });
}

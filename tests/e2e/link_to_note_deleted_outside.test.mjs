// A wiki-link followed (a click, Ctrl+Enter) to a note whose file another program deleted a moment
// before, the link resolved while the index still held it: the note is shown as deleted on disk and
// takes none of the keys typed after, which a line tells as not typed. Nothing typed reaches a file
// or a trash copy of a note that is gone; in a synced channel the note is removed for everyone,
// with one trash copy of its text.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { filesIn, openNote, withChannelOnPage } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const NOTES = { "Home.md": "# Home\n", "Start.md": "# Start\n" };
const START = `${NOTES["Start.md"]} [[Home]]`;

/** Every file under the channel's trash, relative to it, with its text. */
function trashIn(folder) {
  const trash = path.join(folder, ".context/trash");
  if (!fs.existsSync(trash)) return [];
  return fs
    .readdirSync(trash, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => path.join(e.parentPath, e.name))
    .map((at) => [path.relative(trash, at), fs.readFileSync(at, "utf8")]);
}

const follows = {
  click: (page) => page.locator(".cm-wikilink", { hasText: "Home" }).click(),
  "Ctrl+Enter": async (page) => {
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("Control+Enter");
  },
};

const channels = {
  kept: (page, _lines, use) =>
    withChannelOnPage(page, NOTES, (folder) => use(folder, null)),
  synced: (page, lines, use) =>
    withSyncedChannel(page, lines, NOTES, "Start.md", use),
};

for (const [where, how] of [
  ["kept", "click"],
  ["synced", "click"],
  ["synced", "Ctrl+Enter"],
]) {
  test(`in a ${where} channel, a link followed by ${how} to a note just deleted on disk takes no keys into it`, async ({
    page,
    consoleLines,
  }) => {
    if (where === "synced") test.slow();
    await channels[where](
      page,
      consoleLines,
      async (folder, listed, textOf) => {
        await (await openNote(page, "Start.md")).click();
        await page.keyboard.press("Control+End");
        await page.keyboard.type(" [[Home]]", { delay: 20 });
        await expect
          .poll(() => fs.readFileSync(path.join(folder, "Start.md"), "utf8"))
          .toBe(START);
        // The channel has settled: its first pass over the server's notes would make a note's
        // missing file again.
        if (listed) {
          const startId = [...listed()].find(([, at]) => at === "Start.md")[0];
          await expect
            .poll(() => textOf(startId), { timeout: 20_000 })
            .toBe(START);
        }
        // The host answers the link with the note while its file is deleted: the page learns of the
        // deletion only after it has followed the link.
        await page.route(/\/ipc\/resolve_wikilink$/, async (route) => {
          const response = await route.fetch();
          fs.rmSync(path.join(folder, "Home.md"));
          await route.fulfill({ response });
        });
        await follows[how](page);
        await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
          "data-path",
          "Home.md",
        );
        const banner = page.locator(".note-removed-banner");
        await expect(banner).toContainText("Home.md was deleted on disk");
        await page.keyboard.type("typed", { delay: 20 });

        // The line says when the keys were typed: as the link's note opened, or (in a synced
        // channel, whose note showed) while its file was missing.
        const during = listed
          ? "while the note's file was missing"
          : "while the linked note opened";
        await expect(
          page.getByText(`What you typed ${during} wasn't typed: “typed”`),
        ).toBeVisible({
          timeout: 20_000,
        });
        // What shows of the note takes no keys.
        for (const text of await page
          .locator(".editor-column .cm-content")
          .all())
          await expect(text).toHaveAttribute("contenteditable", "false");
        if (listed)
          await expect
            .poll(() => [...listed().values()], { timeout: 30_000 })
            .toEqual(["Start.md"]);
        // Once the page has gone on to another note, the deleted note's editor closed (a closing
        // editor writes what it holds): nothing typed went to a file, the note's file is not made
        // again, and the trash holds the one copy of the note's own text that its removal kept.
        await openNote(page, "Start.md");
        await expect
          .poll(() => trashIn(folder).map(([, text]) => text))
          .toEqual(listed ? [NOTES["Home.md"]] : []);
        expect(filesIn(folder)).toEqual([["Start.md", START]]);
      },
    );
  });
}

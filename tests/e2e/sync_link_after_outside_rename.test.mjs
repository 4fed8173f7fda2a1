// In a synced channel, a note renamed on disk by another program and reached at once through a
// link to its old name, whether the link was resolved before the host saw the rename, as the page
// is told of it, or after: what is typed in the note it opens ends in the renamed note, and the
// server keeps one note, under its id and its new path, with that text; the disk holds the same.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { filesIn, openNote, treeItem } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const NOTES = { "Home.md": "# Home\n", "Start.md": "# Start\n" };
const START = `${NOTES["Start.md"]} [[Home]]`;

// How the link's answer meets the rename: `follow` renames Home.md and follows the link.
const moments = [
  [
    "resolved before the host saw the rename",
    async (page, rename) => {
      await holdLinkAnswer(page, rename, async () => {});
    },
  ],
  [
    "resolved before the host saw the rename and answered once the page is told of it",
    async (page, rename) => {
      await holdLinkAnswer(page, rename, () =>
        expect(treeItem(page, "Moved.md")).toBeVisible({ timeout: 10_000 }),
      );
    },
  ],
  [
    "followed once the page is told of the rename",
    async (page, rename) => {
      rename();
      await expect(treeItem(page, "Moved.md")).toBeVisible({ timeout: 10_000 });
      await page.locator(".cm-wikilink", { hasText: "Home" }).click();
    },
  ],
];

/**
 * Clicks the link with the host's answer to it taken before `rename` runs and handed to the page
 * only after it, once `until` resolves: the link was resolved just before the file was renamed.
 */
async function holdLinkAnswer(page, rename, until) {
  let handed;
  const done = new Promise((resolve) => (handed = resolve));
  await page.route(/\/ipc\/resolve_wikilink$/, async (route) => {
    const response = await route.fetch();
    rename();
    await until();
    await route.fulfill({ response });
    handed();
  });
  await page.locator(".cm-wikilink", { hasText: "Home" }).click();
  return done;
}

for (const [when, follow] of moments) {
  test(`a link to a note just renamed on disk, ${when}, leads to it: what is typed ends in the renamed note, on disk and on the server`, async ({
    page,
    consoleLines,
  }) => {
    test.slow();
    await withSyncedChannel(
      page,
      consoleLines,
      NOTES,
      "Start.md",
      async (folder, listed, textOf) => {
        const homeId = [...listed()].find(([, p]) => p === "Home.md")[0];
        const editor = await openNote(page, "Start.md");
        await editor.click();
        await page.keyboard.press("Control+End");
        await page.keyboard.type(" [[Home]]", { delay: 20 });
        await expect
          .poll(() => fs.readFileSync(path.join(folder, "Start.md"), "utf8"))
          .toBe(START);

        await follow(page, () =>
          fs.renameSync(
            path.join(folder, "Home.md"),
            path.join(folder, "Moved.md"),
          ),
        );
        await page.keyboard.type("word", { delay: 20 });

        const moved = [
          ["Moved.md", `word${NOTES["Home.md"]}`],
          ["Start.md", START],
        ];
        await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
          "data-path",
          "Moved.md",
          {
            timeout: 15_000,
          },
        );
        await expect(page.locator(".editor-column .cm-content")).toContainText(
          "word# Home",
        );
        // The tab of the note followed the rename: no tab is left at the old name.
        const tabs = page
          .getByRole("tablist", { name: "Open files" })
          .getByRole("tab");
        await expect
          .poll(() => tabs.evaluateAll((all) => all.map((t) => t.title)))
          .toEqual(["Start.md", "Moved.md"]);
        const onServer = () =>
          [...listed()].map(([id, at]) => [at, textOf(id)]).sort();
        await expect.poll(onServer, { timeout: 30_000 }).toEqual(moved);
        expect(listed().get(homeId)).toBe("Moved.md");
        await expect
          .poll(() => filesIn(folder), { timeout: 15_000 })
          .toEqual(moved);
        // A while later: no second note came back, nothing typed was dropped or set aside.
        await page.waitForTimeout(3_000);
        expect(filesIn(folder)).toEqual(moved);
        expect(onServer()).toEqual(moved);
        expect(fs.existsSync(path.join(folder, ".context/trash"))).toBe(false);
        expect(
          consoleLines.filter((l) =>
            /were not typed|already has that path/.test(l.text),
          ),
        ).toEqual([]);
      },
    );
  });
}

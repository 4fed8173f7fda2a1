// Keys held for the note's editor while it is not on screen (the note reopening at its new name
// after a rename on disk) and Ctrl+R pressed meanwhile: they go with the page to the reloaded one
// and land in the note, where the cursor was. The reloaded page's own hold leaves keys typed into
// another field (search) to that field. Keys held for the next note (Ctrl+Tab) when Ctrl+R comes
// go with the page to that note.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import {
  openNote,
  treeItem,
  withChannelOnPage,
  withNoteOnPage,
} from "./channelOnPage.mjs";
import { holdCommand } from "./pageObjects.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const NOTES = {
  "Projects/Plan.md": "# Plan\n\nfirst line\n",
  "Other.md": "# Other\n",
};
const WANTED = `${NOTES["Projects/Plan.md"]}before`;
/** The text the editor holds now (the file can lag behind it). */
const shownText = (editor) =>
  editor.evaluate((content) => content.cmTile.root.view.state.doc.toString());

/** Opens Projects/Plan.md and types "before" at its end until its file holds it. */
async function typedBefore(page, folder) {
  await openNote(page, "Projects/Plan.md");
  await page.locator(".editor-column .cm-content").first().click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("before", { delay: 20 });
  await expect
    .poll(() => fs.readFileSync(path.join(folder, "Projects/Plan.md"), "utf8"))
    .toBe(WANTED);
}

/**
 * Presses Ctrl+R with the reloaded page's opening of the note held up on the host by `ms` per ask;
 * answers the function that ends the delay.
 */
async function reloadWithSlowOpening(page, ms) {
  let slow = false;
  await page.route(/\/ipc\/note_exists$/, async (route) => {
    if (slow) await new Promise((done) => setTimeout(done, ms));
    await route.continue().catch(() => undefined);
  });
  await page.evaluate(() => (window.beforeReload = true));
  slow = true;
  await page.keyboard.press("Control+r");
  await page.waitForFunction(() => window.beforeReload !== true);
  return () => (slow = false);
}

test("keys typed while the open note reopens at its new name, then Ctrl+R, land in the renamed note", async ({
  page,
}) => {
  await withChannelOnPage(page, NOTES, async (folder) => {
    await typedBefore(page, folder);

    // The reopening at the new name waits on the host for a while.
    let asked = false;
    await page.route(/\/ipc\/note_exists$/, async (route) => {
      if (
        !asked &&
        JSON.parse(route.request().postData()).path === "Projects/Plan B.md"
      ) {
        asked = true;
        await new Promise((done) => setTimeout(done, 3000));
      }
      await route.continue().catch(() => undefined);
    });
    fs.renameSync(
      path.join(folder, "Projects/Plan.md"),
      path.join(folder, "Projects/Plan B.md"),
    );
    await expect.poll(() => asked, { timeout: 15_000 }).toBe(true);
    await page.keyboard.type(" held", { delay: 20 });
    await page.evaluate(() => (window.beforeReload = true));
    await page.keyboard.press("Control+r");
    await page.waitForFunction(() => window.beforeReload !== true);
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Projects/Plan B.md",
    );
    await expect(
      page.locator(".editor-column .cm-content").first(),
    ).toBeFocused();
    await page.keyboard.type(" after", { delay: 20 });
    const file = () =>
      fs.readFileSync(path.join(folder, "Projects/Plan B.md"), "utf8");
    await expect.poll(file).toBe(`${WANTED} held after`);
    expect(fs.existsSync(path.join(folder, "Projects/Plan.md"))).toBe(false);
  });
});

test("after Ctrl+R, keys typed into the search field before the note shows stay in the field", async ({
  page,
}) => {
  await withChannelOnPage(page, NOTES, async (folder) => {
    await typedBefore(page, folder);
    const file = () =>
      fs.readFileSync(path.join(folder, "Projects/Plan.md"), "utf8");

    const opened = await reloadWithSlowOpening(page, 5000);
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toBeVisible();
    await page.keyboard.press("Control+f");
    const field = page
      .getByRole("dialog", { name: "Search notes" })
      .getByRole("textbox", { name: "Search notes" });
    await expect(field).toBeFocused();
    // Typed while the page still holds keys for the note's editor, which has not shown.
    await expect(page.locator(".editor-column .cm-content")).toHaveCount(0);
    await page.keyboard.type("first", { delay: 20 });
    await expect(field).toHaveValue("first");
    opened();
    await page.keyboard.press("Escape");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Projects/Plan.md",
    );
    const editor = page.locator(".editor-column .cm-content").first();
    await expect(editor).toBeVisible();
    // Held keys are typed as the editor takes the keyboard: its text then, which the file follows.
    await editor.click();
    await expect(editor).toBeFocused();
    expect(await shownText(editor)).toBe(WANTED);
    expect(file()).toBe(WANTED);
  });
});

test("keys typed as Ctrl+R reloads land in the note though the reloaded page takes over 10 s to show it", async ({
  page,
}) => {
  test.slow();
  await withChannelOnPage(page, NOTES, async (folder) => {
    await typedBefore(page, folder);
    let slow = false;
    await page.route(/\/ipc\/write_note$/, async (route) => {
      await new Promise((done) => setTimeout(done, 800));
      await route.continue();
    });
    await page.route(/\/ipc\/note_exists$/, async (route) => {
      if (slow) await new Promise((done) => setTimeout(done, 12_000));
      await route.continue().catch(() => undefined);
    });
    // Ctrl+R's save then has a write to wait for.
    await page.keyboard.type(" one", { delay: 30 });
    await page.evaluate(() => (window.beforeReload = true));
    slow = true;
    await page.keyboard.press("Control+r");
    await page.keyboard.type(" held", { delay: 30 });
    await page.waitForFunction(() => window.beforeReload !== true);
    await expect(
      page.locator(".editor-column .cm-content").first(),
    ).toBeFocused({ timeout: 30_000 });
    const file = () =>
      fs.readFileSync(path.join(folder, "Projects/Plan.md"), "utf8");
    await expect.poll(file).toBe(`${WANTED} one held`);
    await expect(page.getByText("wasn't typed", { exact: false })).toHaveCount(
      0,
    );
  });
});

test("after Ctrl+R, keys pressed in the tree before the note shows work the tree and never reach the note", async ({
  page,
}) => {
  await withChannelOnPage(
    page,
    { ...NOTES, "F/Inner.md": "# Inner\n" },
    async (folder) => {
      await typedBefore(page, folder);
      const opened = await reloadWithSlowOpening(page, 6000);
      const row = treeItem(page, "F");
      await expect(row).toBeVisible();
      await expect(page.locator(".editor-column .cm-content")).toHaveCount(0);
      await row.focus();
      await page.keyboard.press("Enter");
      await expect(row).toHaveAttribute("aria-expanded", "true");
      await expect(treeItem(page, "F/Inner.md")).toBeVisible();
      await row.focus();
      await page.keyboard.type("zz", { delay: 20 });
      opened();
      const editor = page.locator(".editor-column .cm-content").first();
      await expect(editor).toBeVisible({ timeout: 15_000 });
      await editor.click();
      await expect(editor).toBeFocused();
      // A held key would be typed as the editor takes the focus: its text, which the file follows.
      expect(await shownText(editor)).toBe(WANTED);
      expect(
        fs.readFileSync(path.join(folder, "Projects/Plan.md"), "utf8"),
      ).toBe(WANTED);
    },
  );
});

/** Presses Ctrl+R; settles once the reloaded page runs. */
async function reloadByKey(page) {
  await page.evaluate(() => (window.beforeReload = true));
  await page.keyboard.press("Control+r");
  await page.waitForFunction(() => window.beforeReload !== true);
}

/** Settles once the page shows the note at `at`, its editor with the keyboard. */
async function shownWithKeyboard(page, at) {
  await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
    "data-path",
    at,
    { timeout: 15_000 },
  );
  await expect(
    page.locator(".editor-column .cm-content").first(),
  ).toBeFocused();
}

/**
 * The channel A.md and B.md are in, both open in tabs with B.md on screen. In a kept channel the
 * next note takes the pane at Ctrl+Tab and waits for its read; in a synced one the note left stays
 * on screen until the next note's read comes.
 */
const tabChannels = {
  kept: (page, consoleLines, notes, use) =>
    withNoteOnPage(page, notes, "A.md", async (folder) =>
      use(folder, await openNote(page, "B.md")),
    ),
  synced: (page, consoleLines, notes, use) =>
    withSyncedChannel(page, consoleLines, notes, "A.md", async (folder) => {
      await openNote(page, "A.md");
      await use(folder, await openNote(page, "B.md"));
    }),
};
/**
 * How the next note's read waits: on the host, until the test lets it go (the page going cancels
 * it, which ends the opening then), or on the page, never answered (as a window's request that the
 * page going does not cancel); answers the release.
 */
const nextReads = {
  "held on the host": (page) => holdCommand(page, "get_note_meta", "A.md"),
  "never answered": async (page) => {
    await page.evaluate(() => (window.readNeverAnswers = true));
    return () => {};
  },
};
for (const [channel, withTabs] of Object.entries(tabChannels)) {
  for (const [how, holdRead] of Object.entries(nextReads)) {
    test(`keys typed after Ctrl+Tab, then Ctrl+R with the next note's read ${how}, land in that note in a ${channel} channel`, async ({
      page,
      consoleLines,
    }) => {
      await page.addInitScript(() => {
        const fetch = window.fetch;
        window.fetch = function (input, init) {
          const read =
            String(input).endsWith("/ipc/get_note_meta") &&
            String(init?.body ?? "").includes('"A.md"');
          if (window.readNeverAnswers && read) return new Promise(() => {});
          return fetch.call(this, input, init);
        };
      });
      const notes = { "A.md": "a\n", "B.md": "b\n" };
      await withTabs(page, consoleLines, notes, async (folder, editor) => {
        await editor.click();
        const read = await holdRead(page);
        await page.keyboard.press("Control+Tab");
        await page.keyboard.type("xyz", { delay: 30 });
        await reloadByKey(page);
        read();
        await shownWithKeyboard(page, "A.md");
        await page.keyboard.type("!");
        await page.keyboard.press("Control+s");
        const file = (name) => fs.readFileSync(path.join(folder, name), "utf8");
        await expect.poll(() => file("A.md")).toBe("xyz!a\n");
        expect(file("B.md")).toBe(notes["B.md"]);
        await expect(
          page.getByText("wasn't typed", { exact: false }),
        ).toHaveCount(0);
      });
    });
  }
}

test("a word typed after a title rename's Enter, then Ctrl+R before the page hears the rename landed, lands in the renamed note", async ({
  page,
}) => {
  const notes = { "A.md": "a\n", "O.md": "o\n" };
  await withNoteOnPage(page, notes, "A.md", async (folder) => {
    // The host renames the file; its answer reaches the page only once the page has reloaded.
    let answer;
    const answered = new Promise((done) => (answer = done));
    let renamed = false;
    await page.route(/\/ipc\/rename_path$/, async (route) => {
      const response = await route.fetch();
      renamed = true;
      await answered;
      await route.fulfill({ response }).catch(() => undefined);
    });
    await page.getByRole("textbox", { name: "Note name" }).click();
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Bee", { delay: 20 });
    await page.keyboard.press("Enter");
    await page.keyboard.type("word", { delay: 20 });
    await expect.poll(() => renamed).toBe(true);
    await reloadByKey(page);
    answer();
    await shownWithKeyboard(page, "Bee.md");
    await page.keyboard.press("Control+s");
    const file = () => fs.readFileSync(path.join(folder, "Bee.md"), "utf8");
    await expect.poll(file).toBe("worda\n");
    expect(fs.existsSync(path.join(folder, "A.md"))).toBe(false);
    await expect(page.getByText("wasn't typed", { exact: false })).toHaveCount(
      0,
    );
  });
});

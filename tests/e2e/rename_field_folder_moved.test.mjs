// A tree row's rename field open while the folder holding the row is renamed: a rename of the
// folder that the program follows takes the field along to the row's new path, still open with
// what was typed; one it does not follow (another program's, of a folder with no open note) closes
// the field with a line saying the name was not given, and what was typed.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import {
  filesIn,
  openNote,
  treeItem,
  withNoteOnPage,
} from "./channelOnPage.mjs";
import { holdCommand } from "./pageObjects.mjs";

const NOTES = { "Ideas/Boats.md": "# Boats\n", "Inbox.md": "# Inbox\n" };

/** Opens the rename field of Ideas/Boats.md and types "Sails" over its name; answers the field. */
async function typingBoatsName(page) {
  const ideas = treeItem(page, "Ideas");
  const boats = treeItem(page, "Ideas/Boats.md");
  if ((await ideas.getAttribute("aria-expanded")) !== "true") {
    // The folder's row opened by a click has the keyboard; the arrow goes on to its first note.
    await ideas.click();
    await expect(boats).toBeVisible();
    await page.keyboard.press("ArrowDown");
  } else await boats.focus();
  await expect(boats).toBeFocused();
  await page.keyboard.press("F2");
  const field = page.locator(".sidebar-tree-wrap input.tree-rename");
  await expect(field).toHaveValue("Boats");
  await expect(field).toBeFocused();
  await page.keyboard.type("Sails");
  return field;
}

/**
 * With Ideas/Plan.md open and "Sails" typed in Ideas/Boats.md's rename field, renames Ideas to
 * Thoughts on disk (after `before`) and waits for the open note to follow it (its follower finds
 * where the note went, and so where its folder went); `use` gets the folder and the field.
 */
async function withOpenNotesFolderRenamed(page, before, use) {
  await withNoteOnPage(
    page,
    { ...NOTES, "Ideas/Plan.md": "# Plan\n" },
    "Ideas/Plan.md",
    async (folder) => {
      const field = await typingBoatsName(page);
      await before();
      fs.renameSync(path.join(folder, "Ideas"), path.join(folder, "Thoughts"));
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Thoughts/Plan.md",
      );
      await use(folder, field);
    },
  );
}

/**
 * The rename field closed with the line that "Sails" was not given, the folder holding `files`, and
 * the keyboard back on a row of the tree, from where the arrows go on to the next row.
 */
async function closedNotRenamed(page, field, folder, files) {
  await expect(field).toHaveCount(0);
  await expect(page.locator(".toast-text")).toHaveText([
    'Not renamed to "Sails": its folder was renamed or moved meanwhile',
  ]);
  expect(filesIn(folder).map(([at]) => at)).toEqual(files);
  const focused = page.locator(".sidebar-tree-wrap .tree-row:focus");
  await expect(focused).toHaveCount(1);
  const row = await focused.getAttribute("data-tree-path");
  await page.keyboard.press("ArrowDown");
  await expect(focused).not.toHaveAttribute("data-tree-path", row);
}

test("a rename field follows its row to the folder's new name when the open note's folder is renamed on disk", async ({
  page,
}) => {
  await withOpenNotesFolderRenamed(
    page,
    async () => {},
    async (folder, field) => {
      await expect(
        treeItem(page, "Thoughts/Boats.md").locator("input.tree-rename"),
      ).toHaveValue("Sails");
      await expect(field).toBeFocused();
      await page.keyboard.type(" Fast");
      await page.keyboard.press("Enter");
      await expect
        .poll(() => filesIn(folder).map(([at]) => at))
        .toEqual(["Inbox.md", "Thoughts/Plan.md", "Thoughts/Sails Fast.md"]);
      await expect(page.locator(".toast-text")).toHaveCount(0);
    },
  );
});

test("a rename field whose row's folder another program renamed closes with a line saying it was not renamed", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Inbox.md", async (folder) => {
    const field = await typingBoatsName(page);
    fs.renameSync(path.join(folder, "Ideas"), path.join(folder, "Thoughts"));
    await expect(treeItem(page, "Thoughts")).toBeVisible();
    await closedNotRenamed(page, field, folder, [
      "Inbox.md",
      "Thoughts/Boats.md",
    ]);
  });
});

test("a rename field whose row's new folder cannot be listed closes with a line saying it was not renamed", async ({
  page,
}) => {
  let refused = false;
  await withOpenNotesFolderRenamed(
    page,
    // The folder's listing at its new name fails (it moved on again, say).
    () =>
      page.route(/\/ipc\/list_children$/, async (route) => {
        if (
          !refused &&
          (route.request().postData() ?? "").includes('"Thoughts"')
        ) {
          refused = true;
          return route.fulfill({
            status: 400,
            contentType: "text/plain",
            body: "Not a folder: Thoughts",
          });
        }
        await route.continue();
      }),
    async (folder, field) => {
      await expect.poll(() => refused).toBe(true);
      await closedNotRenamed(page, field, folder, [
        "Inbox.md",
        "Thoughts/Boats.md",
        "Thoughts/Plan.md",
      ]);
    },
  );
});

test("keys held for the next note's editor while a closed rename field waits for its row stay the editor's once the line shows", async ({
  page,
}) => {
  await withNoteOnPage(
    page,
    { ...NOTES, "Later.md": "later\n" },
    "Later.md",
    async (folder) => {
      await openNote(page, "Inbox.md");
      const field = await typingBoatsName(page);
      fs.renameSync(path.join(folder, "Ideas"), path.join(folder, "Thoughts"));
      await expect(field).toHaveCount(0);
      // Ctrl+W opens Later.md, held up until after the field's line, with the keys typed for its editor.
      const release = await holdCommand(page, "get_note_meta", "Later.md");
      await page.keyboard.press("Control+w");
      await page.keyboard.type("abc", { delay: 40 });
      await expect(page.locator(".toast-text")).toHaveText([
        'Not renamed to "Sails": its folder was renamed or moved meanwhile',
      ]);
      release();
      const editor = page.locator(
        '.editor-column[data-path="Later.md"] .cm-content',
      );
      await expect(editor).toBeFocused();
      await page.keyboard.type("d");
      await page.keyboard.press("Control+s");
      await expect
        .poll(() => fs.readFileSync(path.join(folder, "Later.md"), "utf8"))
        .toBe("abcdlater\n");
    },
  );
});

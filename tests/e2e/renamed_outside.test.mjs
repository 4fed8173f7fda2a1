// The note on screen renamed (or its folder renamed) in the file manager: the tab, the title and the
// editor follow it to its new name, and what the person types next lands in the renamed file only.
// The old file does not come back as a second note. In a channel kept on this computer and in a
// synced one, where the note also keeps its id on the server.
// The tabs of other notes follow their files renamed there too, and leave with the files deleted.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, treeItem, withChannelOnPage } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";
import { pastePicture, png } from "./pictures.mjs";

const NOTES = { "Projects/Plan.md": "# Plan\n\nfirst line\n", "Other.md": "# Other\n" };

/** Every note file under `folder`, relative, sorted; `.context` left out. */
function notesOnDisk(folder) {
  const found = [];
  const walk = (at) => {
    for (const entry of fs.readdirSync(path.join(folder, at), { withFileTypes: true })) {
      const rel = at === "" ? entry.name : `${at}/${entry.name}`;
      if (entry.name.startsWith(".")) continue;
      if (entry.isDirectory()) walk(rel);
      else if (rel.endsWith(".md")) found.push(rel);
    }
  };
  walk("");
  return found.sort();
}

/** A kept channel with NOTES and Projects/Plan.md open: `use` gets the folder. */
const kept = (page, _consoleLines, use) =>
  withChannelOnPage(page, NOTES, async (folder) => {
    await openNote(page, "Projects/Plan.md");
    await use(folder, null);
  });

/** A synced channel with NOTES, downloaded, Projects/Plan.md open: `use` gets the folder and the server's paths by id. */
const synced = (page, consoleLines, use) =>
  withSyncedChannel(page, consoleLines, NOTES, "Other.md", async (folder, listed) => {
    await openNote(page, "Projects/Plan.md");
    await use(folder, listed);
  });

const renames = [
  ["the note", "Projects/Plan.md", "Projects/Plan B.md", "Projects/Plan B.md"],
  ["its folder", "Projects", "Archive", "Archive/Plan.md"],
];

for (const [where, withChannel] of [
  ["a kept channel", kept],
  ["a synced channel", synced],
]) {
  for (const [what, from, to, now] of renames) {
    test(`in ${where}, renaming ${what} on disk takes the open note along: typing lands in the renamed file only`, async ({
      page,
      consoleLines,
    }) => {
      if (where === "a synced channel") test.slow();
      await withChannel(page, consoleLines, async (folder, listed) => {
        const planId = listed && [...listed()].find(([, p]) => p === "Projects/Plan.md")?.[0];
        const editor = page.locator(".editor-column .cm-content").first();
        await editor.click();
        await page.keyboard.press("Control+End");
        await page.keyboard.type("before ", { delay: 20 });
        const wanted = `${NOTES["Projects/Plan.md"]}before `;
        await expect.poll(() => fs.readFileSync(path.join(folder, "Projects/Plan.md"), "utf8")).toBe(wanted);

        // Typed at once, before the host has told of the rename.
        fs.renameSync(path.join(folder, from), path.join(folder, to));
        await page.keyboard.type("during", { delay: 20 });
        await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", now, { timeout: 15_000 });
        const tabs = page.getByRole("tablist", { name: "Open files" }).getByRole("tab");
        await expect.poll(() => tabs.evaluateAll((all) => all.map((t) => t.title))).toContain(now);
        await expect(treeItem(page, now.split("/")[0])).toBeVisible();
        await expect(page.locator(".note-removed-banner")).toHaveCount(0);
        const file = () => fs.existsSync(path.join(folder, now)) && fs.readFileSync(path.join(folder, now), "utf8");
        await expect.poll(file).toBe(`${wanted}during`);

        // The editor at the new path has the focus and the cursor where it was.
        await page.keyboard.type(" after", { delay: 20 });
        await expect.poll(file).toBe(`${wanted}during after`);
        // A picture pasted now is put beside the note where it is: the folder it left is not made again.
        await pastePicture(editor, "shot.png", "image/png", [...png(2, 2)]);
        await expect.poll(file).toMatch(/during after!\[shot\]\(attachments\/[0-9a-f]{32}\.png\)$/);
        const link = /\((attachments\/[0-9a-f]{32}\.png)\)/.exec(file())[1];
        expect(fs.existsSync(path.join(folder, path.dirname(now), link))).toBe(true);
        expect(fs.existsSync(path.join(folder, from))).toBe(false);
        // A while later the old file has not come back and no other note was made.
        await page.waitForTimeout(3_000);
        expect(notesOnDisk(folder)).toEqual(["Other.md", now].sort());
        // The note followed its file: the text it typed is not also kept as a copy in the trash.
        expect(fs.existsSync(path.join(folder, ".context/trash"))).toBe(false);
        if (listed) {
          await expect.poll(() => [...listed().values()].sort(), { timeout: 30_000 }).toEqual(["Other.md", now].sort());
          expect(listed().get(planId)).toBe(now);
        }
      });
    });
  }
}

// A new note's file renamed on disk before what was typed in it is written: the file left empty
// is the only empty one that appeared, so the note follows it with what was typed, and nothing
// goes to the trash.
for (const [where, withChannel] of [
  ["a kept channel", (page, _lines, use) => withChannelOnPage(page, NOTES, (folder) => use(folder, null))],
  ["a synced channel", (page, lines, use) => withSyncedChannel(page, lines, NOTES, "Other.md", use)],
]) {
  test(`in ${where}, a new note whose still-empty file is renamed on disk follows it with what was typed`, async ({
    page,
    consoleLines,
  }) => {
    if (where === "a synced channel") test.slow();
    await withChannel(page, consoleLines, async (folder, listed, textOf) => {
      await page.keyboard.press("Control+n");
      await expect(page.getByRole("textbox", { name: "Note name" })).toBeFocused();
      await page.keyboard.type("Fresh\n");
      const column = page.locator(".editor-column[data-path]");
      await expect(column).toHaveAttribute("data-path", "Fresh.md");
      await expect(treeItem(page, "Fresh.md")).toBeVisible();
      // Typed, and the file renamed before what was typed is written there.
      await page.keyboard.type("wordone");
      fs.renameSync(path.join(folder, "Fresh.md"), path.join(folder, "Moved.md"));

      await expect(column).toHaveAttribute("data-path", "Moved.md", { timeout: 15_000 });
      const moved = () => fs.readFileSync(path.join(folder, "Moved.md"), "utf8");
      await expect.poll(moved).toBe("wordone");
      await expect(page.locator(".note-removed-banner")).toHaveCount(0);
      expect(notesOnDisk(folder)).toEqual(["Moved.md", "Other.md", "Projects/Plan.md"]);
      expect(fs.existsSync(path.join(folder, ".context/trash"))).toBe(false);
      if (listed) {
        const onServer = () => [...listed()].map(([id, at]) => [at, textOf(id)]).sort();
        await expect.poll(onServer, { timeout: 30_000 }).toEqual([
          ["Moved.md", "wordone"],
          ["Other.md", NOTES["Other.md"]],
          ["Projects/Plan.md", NOTES["Projects/Plan.md"]],
        ]);
      }
    });
  });
}

// A note renamed from its title just after another program rewrote its file, and renamed again by a
// file manager before it opened again under its title's name: its opening there finds no file, and
// the note still follows the file to where it went, with the other program's text and what is typed
// after.
test("a note renamed from its title, then on disk before it opened under the new name, follows its file", async ({
  page,
}) => {
  await withChannelOnPage(page, { "A.md": "aaa\n", "B.md": "bbb\n" }, async (folder) => {
    const editor = await openNote(page, "A.md");
    fs.writeFileSync(path.join(folder, "A.md"), "aaa\n outside1\n");
    await expect(editor).toContainText("outside1");
    // The page's looks at Raven.md once the title's rename has put it on disk (the reopening's
    // among them) are answered only after the file manager has renamed it.
    let renamed;
    const moved = new Promise((done) => (renamed = done));
    await page.route(/\/ipc\/note_exists$/, async (route) => {
      const asked = JSON.parse(route.request().postData() ?? "{}").path;
      if (asked === "Raven.md" && fs.existsSync(path.join(folder, "Raven.md"))) await moved;
      await route.continue();
    });
    const title = page.getByRole("textbox", { name: "Note name" });
    await title.click();
    await title.fill("Raven");
    await title.press("Enter");
    await expect.poll(() => fs.existsSync(path.join(folder, "Raven.md")), { intervals: [10] }).toBe(true);
    fs.renameSync(path.join(folder, "Raven.md"), path.join(folder, "Tern.md"));
    renamed();

    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", "Tern.md");
    const tabs = page.getByRole("tablist", { name: "Open files" }).getByRole("tab");
    await expect.poll(() => tabs.evaluateAll((all) => all.map((t) => t.title))).toEqual(["Tern.md"]);
    await expect(treeItem(page, "Tern.md")).toBeVisible();
    await expect(page.locator(".note-removed-banner")).toHaveCount(0);
    await expect(page.locator(".editor-column .cm-content")).toBeFocused();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" afterrename ");
    const tern = () => fs.readFileSync(path.join(folder, "Tern.md"), "utf8");
    await expect.poll(tern).toBe("aaa\n outside1\n afterrename ");
    // Nothing was written back at the names it left.
    await page.waitForTimeout(1_000);
    expect(notesOnDisk(folder)).toEqual(["B.md", "Tern.md"]);
  });
});

// A note whose tab stays while another is on screen: renamed on disk, its tab follows the file (a
// folder renamed, every such tab below it); deleted on disk, its tab goes.
const tabNotes = {
  "Ideas/Boats.md": "# Boats\n",
  "Ideas/Deep/Kites.md": "# Kites\n",
  "Gone.md": "# Gone\n",
  "Inbox.md": "# Inbox\n",
};
for (const [where, withChannel] of [
  ["a kept channel", (page, _lines, use) => withChannelOnPage(page, tabNotes, use)],
  ["a synced channel", (page, lines, use) => withSyncedChannel(page, lines, tabNotes, "Inbox.md", use)],
]) {
  test(`in ${where}, the tabs of notes not on screen follow their files renamed on disk and leave with the files deleted`, async ({
    page,
    consoleLines,
  }) => {
    if (where === "a synced channel") test.slow();
    await withChannel(page, consoleLines, async (folder) => {
      for (const note of Object.keys(tabNotes)) await openNote(page, note);
      const tabs = page.getByRole("tablist", { name: "Open files" }).getByRole("tab");
      const titles = () => tabs.evaluateAll((all) => all.map((t) => t.title));
      await expect.poll(titles).toEqual(Object.keys(tabNotes));

      fs.renameSync(path.join(folder, "Ideas/Boats.md"), path.join(folder, "Ideas/Sails.md"));
      fs.unlinkSync(path.join(folder, "Gone.md"));
      await expect.poll(titles, { timeout: 15_000 }).toEqual(["Ideas/Sails.md", "Ideas/Deep/Kites.md", "Inbox.md"]);
      fs.renameSync(path.join(folder, "Ideas/Deep"), path.join(folder, "Ideas/High"));
      await expect.poll(titles, { timeout: 15_000 }).toEqual(["Ideas/Sails.md", "Ideas/High/Kites.md", "Inbox.md"]);

      await tabs.filter({ hasText: "Kites" }).click();
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", "Ideas/High/Kites.md");
      await expect(page.locator(".editor-column .cm-content")).toContainText("Kites");
    });
  });
}

test("a tab clicked before the host has told of its note deleted on disk says the note was deleted on disk", async ({
  page,
}) => {
  await withChannelOnPage(page, { "Ideas/Boats.md": "# Boats\n", "Inbox.md": "# Inbox\n" }, async (folder) => {
    await openNote(page, "Ideas/Boats.md");
    await openNote(page, "Inbox.md");
    const tabs = page.getByRole("tablist", { name: "Open files" }).getByRole("tab");
    // The page's first look at the deleted file is held, so its tab is still there to click.
    let release;
    const held = new Promise((done) => (release = done));
    let asked = false;
    await page.route(/\/ipc\/note_exists$/, async (route) => {
      if (asked) return route.continue();
      asked = true;
      await held;
      await route.continue();
    });
    fs.unlinkSync(path.join(folder, "Ideas/Boats.md"));
    await expect.poll(() => asked).toBe(true);
    await tabs.filter({ hasText: "Boats" }).click();
    await expect(page.locator(".note-removed-banner")).toHaveText(/Boats\.md was deleted on disk\./);
    release();
    await page.locator(".note-removed-banner").getByRole("button", { name: "Close note" }).click();
    await expect.poll(() => tabs.evaluateAll((all) => all.map((t) => t.title))).toEqual(["Inbox.md"]);
    expect(fs.existsSync(path.join(folder, "Ideas/Boats.md"))).toBe(false);
  });
});

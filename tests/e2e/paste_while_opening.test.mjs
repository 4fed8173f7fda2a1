// A paste (Ctrl+V), or text put in without keys (an emoji picker, dictation), typed while a new
// note is made, while the next tab opens or on a clicked tree row before its note shows goes where
// the keys typed around it go: the new note's title, or the text of the note that opens. None
// reaches the note left behind or is lost.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, treeItem, withNoteOnPage } from "./channelOnPage.mjs";
import { holdCommand } from "./pageObjects.mjs";

const NOTES = { "Home.md": "home\n", "Plan.md": "plan\n" };
const fileText = (folder, name) => {
  const file = path.join(folder, name);
  return fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null;
};

// Each starts with Home.md's text at its end and holds the opening on the host until "ab", the
// text put in and "c" are typed; the note they go into is `name`, with `text` (or the text put in).
const openings = {
  "Ctrl+N": {
    command: ["create_note", "Untitled"],
    press: (page) => page.keyboard.press("Control+n"),
    name: (put) => `ab${put}c`,
    text: () => "",
  },
  "Ctrl+Tab": {
    // The keyboard is on the page meanwhile, which takes no text put in without keys.
    only: "a paste",
    command: ["get_note_meta", "Plan.md"],
    press: (page) => page.keyboard.press("Control+Tab"),
    name: () => "Plan",
    text: (put) => `ab${put}cplan\n`,
  },
  "a click on a tree row": {
    command: ["get_note_meta", "Plan.md"],
    press: (page) => treeItem(page, "Plan.md").click(),
    name: () => "Plan",
    text: (put) => `ab${put}cplan\n`,
  },
};
// How the text is put in, and what it is in a title and in a note's text.
const puts = {
  "a paste": {
    put: async (page) => {
      await page.evaluate(() => navigator.clipboard.writeText("Pas\r\nted"));
      return () => page.keyboard.press("Control+v");
    },
    title: "Pas ted",
    text: "Pas\nted",
  },
  "text put in without keys": {
    put: async (page) => () => page.keyboard.insertText("Päs"),
    title: "Päs",
    text: "Päs",
  },
};
for (const [name, opening] of Object.entries(openings)) {
  for (const [way, { put, title: inTitle, text: inText }] of Object.entries(
    puts,
  )) {
    if (opening.only !== undefined && opening.only !== way) continue;
    test(`${way} after ${name} before the note opens goes into it with the keys around it`, async ({
      page,
    }) => {
      await page
        .context()
        .grantPermissions(["clipboard-read", "clipboard-write"]);
      await withNoteOnPage(page, NOTES, "Home.md", async (folder, editor) => {
        if (name === "Ctrl+Tab") await openNote(page, "Plan.md");
        await openNote(page, "Home.md");
        await editor.click();
        await page.keyboard.press("Control+End");
        const putIn = await put(page);
        const release = await holdCommand(page, ...opening.command);
        await opening.press(page);
        await page.keyboard.type("ab");
        await putIn();
        await page.keyboard.type("c");
        release();
        const title = page.getByRole("textbox", { name: "Note name" });
        const noteName = opening.name(inTitle);
        await expect(title).toHaveValue(noteName);
        if (name === "Ctrl+N") {
          await expect(title).toBeFocused();
          await page.keyboard.press("Enter");
        } else {
          await expect(editor).toBeFocused();
          await page.keyboard.press("Control+s");
        }
        await expect
          .poll(() => fileText(folder, `${noteName}.md`))
          .toBe(opening.text(inText));
        await page.keyboard.press("Control+s");
        expect(fileText(folder, "Home.md")).toBe(NOTES["Home.md"]);
        await expect(
          page.getByText("wasn't typed", { exact: false }),
        ).toHaveCount(0);
      });
    });
  }
}

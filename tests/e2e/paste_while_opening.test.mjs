// A paste (Ctrl+V) typed while a new note is made, while the next tab opens or on a clicked tree
// row before its note shows goes where the keys typed around it go: the new note's title, or the
// text of the note that opens. None reaches the note left behind or is lost.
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

// Each starts with Home.md's text at its end, holds the opening on the host until "ab", the
// paste of "Pas\nted" and "c" are typed: the note they go into has `name` and `text`.
const openings = {
  "Ctrl+N": {
    command: ["create_note", "Untitled"],
    press: (page) => page.keyboard.press("Control+n"),
    name: "abPas tedc",
    text: "",
  },
  "Ctrl+Tab": {
    command: ["get_note_meta", "Plan.md"],
    press: (page) => page.keyboard.press("Control+Tab"),
    name: "Plan",
    text: "abPas\ntedcplan\n",
  },
  "a click on a tree row": {
    command: ["get_note_meta", "Plan.md"],
    press: (page) => treeItem(page, "Plan.md").click(),
    name: "Plan",
    text: "abPas\ntedcplan\n",
  },
};
for (const [name, opening] of Object.entries(openings)) {
  test(`a paste typed after ${name} before the note opens goes into it with the keys around it`, async ({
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
      await page.evaluate(() => navigator.clipboard.writeText("Pas\r\nted"));
      const release = await holdCommand(page, ...opening.command);
      await opening.press(page);
      await page.keyboard.type("ab");
      await page.keyboard.press("Control+v");
      await page.keyboard.type("c");
      release();
      const title = page.getByRole("textbox", { name: "Note name" });
      if (name === "Ctrl+N") {
        await expect(title).toBeFocused();
        await expect(title).toHaveValue(opening.name);
        await page.keyboard.press("Enter");
      } else {
        await expect(title).toHaveValue(opening.name);
        await expect(editor).toBeFocused();
        await page.keyboard.press("Control+s");
      }
      await expect
        .poll(() => fileText(folder, `${opening.name}.md`))
        .toBe(opening.text);
      await page.keyboard.press("Control+s");
      expect(fileText(folder, "Home.md")).toBe(NOTES["Home.md"]);
      await expect(
        page.getByText("wasn't typed", { exact: false }),
      ).toHaveCount(0);
    });
  });
}

// Another program saves the open note of a synced channel, the person types at once and then opens
// another note: the program's text is merged as the editor closes, after the note's live session
// has ended. The server still gets it: the file and the server's note end with every word, each once.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, treeItem } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const words = ["maple", "birch", "outside", "rowan"];
const eachOnce = (text) => words.map((word) => text.split(word).length - 1);

test("an outside save of the open note merged as another note opens reaches the server", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const notes = { "Yew.md": "maple\n", "Other.md": "# Other\n" };
  await withSyncedChannel(
    page,
    consoleLines,
    notes,
    "Other.md",
    async (folder, listed, serverText) => {
      const docId = [...listed()].find(
        ([, relPath]) => relPath === "Yew.md",
      )[0];
      const file = path.join(folder, "Yew.md");
      const editor = await openNote(page, "Yew.md");
      await editor.click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type(" birch ");
      await expect
        .poll(() => serverText(docId), { timeout: 20_000 })
        .toContain("birch");
      await expect
        .poll(() => fs.readFileSync(file, "utf8"), { timeout: 20_000 })
        .toContain("birch");

      fs.writeFileSync(file, `${fs.readFileSync(file, "utf8")} outside`);
      await page.keyboard.type(" rowan ");
      await treeItem(page, "Other.md").click();

      await expect
        .poll(() => eachOnce(fs.readFileSync(file, "utf8")), {
          timeout: 20_000,
        })
        .toEqual([1, 1, 1, 1]);
      await expect
        .poll(() => eachOnce(serverText(docId)), { timeout: 20_000 })
        .toEqual([1, 1, 1, 1]);
    },
  );
});

// A long note (longer than the texts whose saving is done off the page's thread) typed into at its
// end: the file gets every key, save after save, and a change another program makes afterwards is
// merged against what the saves left, so that the note holds each text once.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { withNoteOnPage } from "./channelOnPage.mjs";

test("a long note's keys reach its file save after save, and a line added on disk after them lands once", async ({ page }) => {
  const body = Array.from({ length: 3000 }, (_, i) => `Line ${i} of a long note, with "quotes", a \\ and é.`).join("\n") + "\n";
  await withNoteOnPage(page, { "Long.md": body }, "Long.md", async (folder, editor) => {
    const file = path.join(folder, "Long.md");
    const onDisk = () => fs.readFileSync(file, "utf8");
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("first", { delay: 20 });
    await expect.poll(onDisk, { timeout: 20_000 }).toBe(`${body}first`);
    await page.keyboard.type(" second", { delay: 20 });
    await expect.poll(onDisk, { timeout: 20_000 }).toBe(`${body}first second`);
    // Another program puts a line on top, writing the file in place.
    fs.writeFileSync(file, `On top\n${onDisk()}`);
    const firstLine = () => editor.evaluate((content) => content.cmTile.root.view.state.doc.line(1).text);
    await expect.poll(firstLine, { timeout: 20_000 }).toBe("On top");
    await page.keyboard.type("!", { delay: 20 });
    await expect.poll(onDisk, { timeout: 20_000 }).toBe(`On top\n${body}first second!`);
  });
});

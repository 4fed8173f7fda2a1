// Another program saves the open note of a synced channel, the person types at once and then opens
// another note: the program's text is merged as the editor closes, after the note's live session
// has ended. The server still gets it: the file and the server's note end with every word, each once.
// Nor does a reload that cuts off the sending of an outside save merged into a closed note lose it.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, treeItem } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const words = ["maple", "birch", "outside", "rowan"];
const eachOnce = (text) => words.map((word) => text.split(word).length - 1);

/**
 * A synced channel holding Yew.md ("maple") and Other.md, in sync: `use` gets its folder, Yew's id,
 * the server's text of a note and the stand-in.
 */
const withYew = (page, consoleLines, use) =>
  withSyncedChannel(
    page,
    consoleLines,
    { "Yew.md": "maple\n", "Other.md": "# Other\n" },
    "Other.md",
    (folder, listed, serverText, standin) => {
      const docId = [...listed()].find(
        ([, relPath]) => relPath === "Yew.md",
      )[0];
      return use(folder, docId, serverText, standin);
    },
  );

test("an outside save of the open note merged as another note opens reaches the server", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  await withYew(page, consoleLines, async (folder, docId, serverText) => {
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
  });
});

// Another program saves a closed note; the channel merges the file into the note's stored copy and,
// connecting to send it, is cut off by a reload. The reloaded page finds the file and stored copy
// agreeing, the note still counted sent from before: it sends it all the same.
test("an outside save merged into a closed note's stored copy reaches the server after a reload cuts off its sending", async ({
  page,
  consoleLines,
}) => {
  await withYew(
    page,
    consoleLines,
    async (folder, docId, serverText, standin) => {
      // The note's connection waits until the page has gone away.
      let cutOff = false;
      let connecting = false;
      standin.faults.set("POST /api/sync-token", {
        delayMs: 10_000,
        match: ({ body }) =>
          !cutOff && body?.docId === docId && (connecting = true),
      });
      fs.appendFileSync(path.join(folder, "Yew.md"), " outside\n");
      await expect.poll(() => connecting, { timeout: 20_000 }).toBe(true);
      cutOff = true;
      await page.reload();
      await expect(
        page.locator(".sidebar-header .sidebar-channel-name"),
      ).toHaveText(path.basename(folder), { timeout: 30_000 });
      await expect
        .poll(() => serverText(docId), { timeout: 30_000 })
        .toBe("maple\n outside\n");
    },
  );
});

// Two people type into one note at the same time, each on a computer of their own (a real host,
// the shipped page, one stand-in), the second opening the note while the first is typing: each
// person's typing ends up once and in order, in the file on both disks and on the server.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { filesNamed } from "./filesOnDisk.mjs";
import { adaAndBoInPlans, withTeam } from "./teamComputers.mjs";
import { openNote } from "./channelOnPage.mjs";

const START = "# Plan\n\nFirst line.\n\nSecond line.\n";
const FIRST =
  " Ada was here typing a whole sentence, and she goes on typing for a while longer.";
const SECOND = " Bo typed this one at the very same time.";

/** The note's file below `home` (the folder the channel was downloaded to). */
function noteFile(home) {
  const found = filesNamed(home, "Plan.md").filter((p) =>
    p.endsWith(path.join("Plans", "Plan.md")),
  );
  expect(found, `Plan.md under ${home}`).toHaveLength(1);
  return found[0];
}

/** Opens the note and puts the caret at the end of its line `line` (1-based). */
async function caretAtEndOfLine(page, line) {
  const editor = await openNote(page, "Plan.md");
  await expect(editor).toContainText("Second line.", { timeout: 30_000 });
  await editor
    .locator(".cm-line")
    .nth(line - 1)
    .click();
  await page.keyboard.press("End");
}

test("a note opened while someone else types in it keeps both people's typing once and in order on both disks", async ({
  browser,
}) => {
  test.slow();
  await withTeam(browser, async (standin, join, hostOf) => {
    const { ada, bo, docIds } = adaAndBoInPlans(standin, { "Plan.md": START });
    const docId = docIds["Plan.md"];
    const adaPage = await join(ada, "Plans", "Acme");
    const boPage = await join(bo, "Plans", "Acme");

    // Ada's keys reach Bo's computer while Bo's editor is still loading the note.
    await caretAtEndOfLine(adaPage, 3);
    const adaTypes = adaPage.keyboard.type(FIRST, { delay: 60 });
    await new Promise((r) => setTimeout(r, 300));
    await caretAtEndOfLine(boPage, 5);
    await Promise.all([adaTypes, boPage.keyboard.type(SECOND, { delay: 40 })]);

    const merged = `# Plan\n\nFirst line.${FIRST}\n\nSecond line.${SECOND}\n`;
    const files = [adaPage, boPage].map((p) => noteFile(hostOf(p).home));
    for (const file of files)
      await expect
        .poll(() => fs.readFileSync(file, "utf8"), { timeout: 30_000 })
        .toBe(merged);
    await expect
      .poll(() => standin.docs.text(docId), { timeout: 30_000 })
      .toBe(merged);
    // Quiet for a while: nothing comes back later to change any copy.
    await new Promise((r) => setTimeout(r, 2_000));
    for (const file of files)
      expect(fs.readFileSync(file, "utf8")).toBe(merged);
    expect(standin.docs.text(docId)).toBe(merged);
  });
});

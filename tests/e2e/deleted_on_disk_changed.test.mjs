// A synced note deleted on disk by another program while a teammate's edit of it is on the server
// but not yet on this computer, on the shipped page over a real host and the stand-in: the note is
// not deleted for anyone; it comes back on disk, the page says so, and the edit follows once it
// arrives.
import fs from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures.mjs";
import { filesNamed } from "./filesOnDisk.mjs";
import { withPlansNote } from "./signInPage.mjs";
import { deliverWithheld, editWithheld, planOnPage } from "./withheldEdit.mjs";

const FIRST = "# Plan\n\nfirst\n";
const EDITED = "# Plan\n\nfirst\n\nfrom a teammate\n";

test("a note deleted on disk that a teammate changed meanwhile comes back with a notice, and takes the edit", async ({
  page,
}) => {
  await withPlansNote(async (channel) => {
    const { standin, docId } = channel;
    const { file: onDisk, vaultId } = await planOnPage(page, channel, FIRST);
    // The teammate's edit is on the server; its frame to this computer is still on its way.
    editWithheld(standin, vaultId, docId, EDITED);
    fs.rmSync(onDisk);

    await expect(
      page.getByText(
        "A note deleted on disk came back, because it was changed in the channel meanwhile: Plan.md. Delete again if you still mean to.",
      ),
    ).toBeVisible({ timeout: 30_000 });
    await page.screenshot({ path: test.info().outputPath("came-back.png") });
    expect(standin.state.notes.get(docId)?.relPath).toBe("Plan.md");
    expect(standin.docs.text(docId)).toBe(EDITED);
    await expect
      .poll(() => fs.existsSync(onDisk), { timeout: 30_000 })
      .toBe(true);
    await expect(
      page.locator('.tree-row[data-tree-path="Plan.md"]'),
    ).toBeVisible({ timeout: 30_000 });
    // This computer's text is in the channel's trash too.
    const trash = path.join(path.dirname(onDisk), ".context", "trash");
    const copies = filesNamed(trash, "Plan.md");
    expect(copies.map((c) => fs.readFileSync(c, "utf8"))).toEqual([FIRST]);

    deliverWithheld(standin, vaultId, docId);
    await expect
      .poll(() => fs.readFileSync(onDisk, "utf8"), { timeout: 30_000 })
      .toBe(EDITED);
  });
});

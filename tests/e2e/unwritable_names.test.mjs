// A note of the channel whose name this computer refuses (a teammate on another system named it
// "a:b.md"): the Sync page lists it as not written into the channel folder, the server keeps it
// across a reload of the page, and the note this computer can write is there beside it.
import fs from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures.mjs";
import { filesNamed } from "./filesOnDisk.mjs";
import {
  downloadFromPicker,
  signInOnPage,
  withPlansNote,
} from "./signInPage.mjs";

test("a server note of a name refused here is listed and never deleted from the server", async ({
  page,
}) => {
  test.slow();
  await withPlansNote(async ({ standin, server }) => {
    const vault = [...standin.state.vaults.values()].find(
      (v) => v.name === "Plans",
    );
    // Empty: a delete of it would keep no copy, so nothing but the sync's judgement stands in its way.
    standin.state.addNote({ vaultId: vault.id, relPath: "a:b.md" });
    const onServer = () =>
      standin.state
        .notesOf(vault.id)
        .map((n) => n.relPath)
        .sort();
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    await expect
      .poll(() => filesNamed(server.home, "Plan.md").length, {
        timeout: 30_000,
      })
      .toBe(1);
    const folder = path.dirname(filesNamed(server.home, "Plan.md")[0]);

    const openSyncPage = async () => {
      await page.getByRole("button", { name: "Search", exact: true }).focus();
      await page.keyboard.press("Control+Comma");
      const link = page
        .getByRole("navigation", { name: "Settings pages" })
        .getByRole("link", { name: "Sync" });
      await link.focus();
      await link.press("Enter");
    };
    const row = page
      .locator(".sync-issue-list > li")
      .filter({ hasText: "Couldn't write this to disk" });
    for (let run = 0; run < 2; run++) {
      if (run > 0) await page.reload();
      await openSyncPage();
      await expect(row.filter({ hasText: "a:b.md" })).toContainText(
        "The server has this note, but it could not be written into your channel folder.",
        { timeout: 60_000 },
      );
      await expect(
        page.getByText(/\b0 notes (is|are) not on the server/),
      ).toHaveCount(0);
      expect(onServer()).toEqual(["Plan.md", "a:b.md"]);
      expect(fs.readdirSync(folder).filter((n) => n.endsWith(".md"))).toEqual([
        "Plan.md",
      ]);
    }
  });
});

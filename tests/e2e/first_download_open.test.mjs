// A note opened during its channel's first download, before its text has come: it waits for its
// text read-only under a line that says so, and takes it, editable, once it comes.
import { test, expect } from "./fixtures.mjs";
import { openNote } from "./channelOnPage.mjs";
import {
  addChannelsWithNotes,
  downloadFromPicker,
  onHostBeside,
  signInOnPage,
  standinWithAcme,
} from "./signInPage.mjs";

test("a note opened in a first download before its text came waits for it read-only, then takes it editable", async ({
  page,
  consoleLines,
}) => {
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    addChannelsWithNotes(standin, org, {
      Plans: { "Plan.md": "# Plan\n\nServer words.\n", "Ideas.md": "# Ideas\n" },
    });
    // The channel's and the note's sockets turned away: the notes' files are made, their text not.
    const faults = [
      standin.faults.set("WS /vault-sync", { close: 1011 }),
      standin.faults.set("WS /sync", { close: 1011 }),
    ];
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    const editor = await openNote(page, "Plan.md");
    await expect(page.locator(".editor-lockbanner")).toBeVisible();
    await expect(editor).toHaveAttribute("contenteditable", "false");
    await expect(editor).not.toContainText("Server words.");

    for (const remove of faults) remove();
    await expect(editor).toContainText("Server words.", { timeout: 30_000 });
    await expect(editor).toHaveAttribute("contenteditable", "true");
    await expect(page.locator(".editor-lockbanner")).toHaveCount(0);
  });
});

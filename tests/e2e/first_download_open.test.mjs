// A note opened during its channel's first download, before its text has come: it waits for its
// text read-only under a line that says so, and takes it, editable, once it comes; the sync pill
// never says the channel is on this computer only.
import { test, expect } from "./fixtures.mjs";
import { openNote } from "./channelOnPage.mjs";
import {
  addChannelsWithNotes,
  downloadFromPicker,
  onHostBeside,
  signInOnPage,
  standinWithAcme,
} from "./signInPage.mjs";

test("a note opened in a first download before its text came waits for it read-only, then takes it editable, and the channel is never said to be on this computer only", async ({
  page,
  consoleLines,
}) => {
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    addChannelsWithNotes(standin, org, {
      Plans: {
        "Plan.md": "# Plan\n\nServer words.\n",
        "Ideas.md": "# Ideas\n",
      },
    });
    // The channel's and the note's sockets turned away: the notes' files are made, their text not.
    const faults = [
      standin.faults.set("WS /vault-sync", { close: 1011 }),
      standin.faults.set("WS /sync", { close: 1011 }),
    ];
    await signInOnPage(page, server, standin);
    // What the sync pill says, every time it changes, from the download on.
    await page.evaluate(() => {
      window.__pillSaid = new Set();
      new MutationObserver(() => {
        const pill = document.querySelector(".sync-pill-label");
        if (pill) window.__pillSaid.add(pill.textContent);
      }).observe(document.body, {
        subtree: true,
        childList: true,
        characterData: true,
      });
    });
    await downloadFromPicker(page, "Plans");
    const editor = await openNote(page, "Plan.md");
    await expect(page.locator(".editor-lockbanner")).toBeVisible();
    await expect(editor).toHaveAttribute("contenteditable", "false");
    await expect(editor).not.toContainText("Server words.");

    for (const remove of faults) remove();
    await expect(editor).toContainText("Server words.", { timeout: 30_000 });
    await expect(editor).toHaveAttribute("contenteditable", "true");
    await expect(page.locator(".editor-lockbanner")).toHaveCount(0);
    const said = await page.evaluate(() => [...window.__pillSaid]);
    expect(said).not.toContain("On this computer only");
  });
});

// The sync pill over a note of a channel synced with the stand-in, on the shipped page: after the
// person types, it goes back to Synced with its tick once the changes have gone, and does not
// keep saying Syncing… for ever.
import { test, expect } from "./fixtures.mjs";
import { openNote } from "./channelOnPage.mjs";
import {
  downloadFromPicker,
  signInOnPage,
  withPlansNote,
} from "./signInPage.mjs";

test("the pill settles on Synced once typed changes have gone to the server", async ({
  page,
}) => {
  await withPlansNote(async ({ standin, server }) => {
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    const editor = await openNote(page, "Plan.md");
    const pill = page.locator(".sync-pill");
    await expect(pill.locator(".sync-pill-label")).toHaveText(/^Synced/, {
      timeout: 30_000,
    });

    await editor.click();
    await page.keyboard.type("Typed here.");
    await expect(pill.locator(".sync-pill-label")).toHaveText(/^Synced · /, {
      timeout: 30_000,
    });
    await expect(pill.locator(".sync-pill-mark")).toHaveText("✓");
    await expect(pill).not.toHaveClass(/\bpending\b/);
  });
});

// The offer to open at login comes over a reopened note only once the person pauses, and starts on
// "Not now": keys typed for the note reach the note and never turn the setting on.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, withChannelOnPage } from "./channelOnPage.mjs";

const NOTE = "Note.md";

test("keys typed as the page reopens go into the note, and the offer waits for a pause", async ({
  page,
}) => {
  const answers = [];
  await page.route(/\/ipc\/get_open_at_login$/, (route) =>
    route.fulfill({
      contentType: "application/json",
      body: '{"supported":true,"enabled":false,"ask":true,"tray":true}',
    }),
  );
  await page.route(/\/ipc\/set_open_at_login$/, (route) => {
    answers.push(route.request().postDataJSON());
    return route.fulfill({
      contentType: "application/json",
      body: '{"supported":true,"enabled":false,"ask":false,"tray":true}',
    });
  });
  await withChannelOnPage(page, { [NOTE]: "first\n" }, async (folder) => {
    const offer = page.getByRole("dialog", {
      name: "Open Tavlen when you log in?",
    });
    // The offer of the first load: answered, by Space on the button it starts on.
    await expect(offer).toBeVisible({ timeout: 15_000 });
    await expect(offer.getByRole("button", { name: "Not now" })).toBeFocused();
    await page.keyboard.press("Space");
    await expect(offer).toBeHidden();
    expect(answers).toEqual([{ enabled: false }]);

    await openNote(page, NOTE);
    await page.reload();
    const editor = page.locator(".editor-column .cm-content").first();
    await expect(editor).toBeFocused({ timeout: 30_000 });
    await page.keyboard.press("Control+End");
    // A person typing on for a few seconds, spaces among the letters.
    await page.keyboard.type("hello world and some more words ", {
      delay: 100,
    });
    await expect(offer).toBeHidden();
    await expect
      .poll(() => fs.readFileSync(path.join(folder, NOTE), "utf8"))
      .toBe("first\nhello world and some more words ");
    await expect(offer).toBeVisible({ timeout: 15_000 });
    await expect(offer.getByRole("button", { name: "Not now" })).toBeFocused();
    expect(answers).toEqual([{ enabled: false }]);
  });
});

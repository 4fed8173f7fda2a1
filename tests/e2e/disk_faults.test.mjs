// The disk failing under the page: the channel's folder moved away while its note's save waits.
// What was typed reaches the note once the folder is opened where it went, and no save failure
// of the closed channel stays on screen.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, withNoteOnPage } from "./channelOnPage.mjs";

const NOTES = { "Plan.md": "# Plan\n\nfirst\n", "Other.md": "# Other\n" };

/** Holds the host's `vault-folder-gone` events on the page until `window.__releaseFolderGone()`. */
async function holdFolderGone(page) {
  await page.addInitScript(() => {
    const held = [];
    let holding = true;
    window.__releaseFolderGone = () => {
      holding = false;
      for (const [listener, event] of held.splice(0)) listener(event);
    };
    const add = EventSource.prototype.addEventListener;
    EventSource.prototype.addEventListener = function (
      name,
      listener,
      options,
    ) {
      if (name !== "vault-folder-gone")
        return add.call(this, name, listener, options);
      return add.call(
        this,
        name,
        (event) => (holding ? held.push([listener, event]) : listener(event)),
        options,
      );
    };
  });
}

test("keys whose save fails as the channel's folder is moved away reach the note where it went, with no save failure left", async ({
  page,
}) => {
  await holdFolderGone(page);
  await withNoteOnPage(page, NOTES, "Plan.md", async (folder, editor) => {
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("one ");
    await expect
      .poll(() => fs.readFileSync(path.join(folder, "Plan.md"), "utf8"))
      .toContain("one ");
    // The keys reach the note's history within a frame; its file is written 300 ms after the last.
    await page.keyboard.type("two three four");
    await page.waitForTimeout(60);
    const moved = `${folder}-moved`;
    fs.renameSync(folder, moved);
    await expect(page.locator(".toast.tone-error")).toContainText(
      `Couldn't save "Plan.md" to disk`,
    );
    await page.evaluate(() => window.__releaseFolderGone());
    await expect(
      page.getByText(
        `The folder ${folder} is no longer there. Nothing was deleted.`,
      ),
    ).toBeVisible();

    await page
      .getByRole("button", { name: path.basename(moved) })
      .first()
      .click();
    await openNote(page, "Plan.md");
    await expect
      .poll(() => fs.readFileSync(path.join(moved, "Plan.md"), "utf8"), {
        timeout: 20_000,
      })
      .toBe("# Plan\n\nfirst\none two three four");
    // The closed channel's saves, refused once no channel was open, are no failure to show.
    await page.waitForTimeout(2500);
    await expect(page.locator(".toast.tone-error")).toHaveCount(0);
    await expect(page.getByText("Not saving to disk")).toHaveCount(0);
  });
});

// The HTML file view of a file opened from the tree of a channel on the real page: a sandboxed
// preview, a source that saves with the hash of the text it last read, and a change made outside
// while the source has edits shown, never saved over.
import { test, expect } from "./fixtures.mjs";
import fs from "node:fs";
import path from "node:path";
import { treeItem, withChannelOnPage } from "./channelOnPage.mjs";

test("the HTML file view saves with the expected hash and keeps an outside change", async ({ page }) => {
  await withChannelOnPage(page, { "page.html": "<p>one</p>" }, async (folder) => {
    const file = path.join(folder, "page.html");
    await treeItem(page, "page.html").click({ timeout: 30_000 });

    const frame = page.locator("iframe.html-frame");
    await expect(frame).toHaveAttribute("sandbox", "");
    await expect(frame).toHaveAttribute("title", "page.html");
    await expect(page.frameLocator("iframe.html-frame").locator("p")).toHaveText("one");
    const saveButton = page.locator(".html-toolbar button.primary");
    await expect(saveButton).toHaveText("Saved");
    await expect(saveButton).toBeDisabled();

    await page.getByRole("tab", { name: "Source" }).click();
    const source = page.locator("textarea.html-source");
    await expect(source).toHaveAttribute("spellcheck", "false");
    await source.fill("<p>two</p>");
    await expect(saveButton).toHaveText("Save");
    await source.press("Control+s");
    await expect.poll(() => fs.readFileSync(file, "utf8")).toBe("<p>two</p>");
    await expect(saveButton).toHaveText("Saved");

    // Edits pending, and the file changes outside: the change is shown and a save does not replace it.
    await source.fill("<p>three</p>");
    fs.writeFileSync(file, "<p>outside</p>");
    await expect(page.getByRole("alert")).toContainText("This file was changed outside the app.");
    await expect(source).toHaveValue("<p>three</p>");
    await saveButton.click();
    await expect(saveButton).toHaveText("Save");
    expect(fs.readFileSync(file, "utf8")).toBe("<p>outside</p>");

    await page.getByRole("button", { name: "Reload" }).click();
    await expect(source).toHaveValue("<p>outside</p>");
    await expect(page.getByRole("alert")).toHaveCount(0);

    // Without edits an outside change simply loads.
    fs.writeFileSync(file, "<p>four</p>");
    await expect(source).toHaveValue("<p>four</p>");
  });
});

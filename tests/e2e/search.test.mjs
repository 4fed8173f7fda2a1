// The search dialog on a real channel: a phrase finds its note with the host's marked snippet,
// the keys move between hits, and opening one shows the note and closes the dialog.
import { test, expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { channelOnPage, searchUntil } from "./channelOnPage.mjs";

test("finds a phrase and opens the hit", async ({ page }) => {
  const server = await startServe();
  try {
    await channelOnPage(page, server, {
      "Plan.md": "# Plan\nWe meet by the harbour lighthouse at noon.\n",
      "Ideas/Lamps.md": "A lighthouse lamp, and a <b>bold</b> claim.\n",
      "Other.md": "Nothing to see.\n",
    });
    // The index may still be catching up with the new channel: type until the phrase is found.
    const { dialog, field, hits } = await searchUntil(
      page,
      "harbour lighthouse",
      1,
    );
    await expect(hits.first().locator(".search-hit-name")).toHaveText("Plan");
    await expect(hits.first().locator("mark").first()).toHaveText(/harbour/i);

    await field.fill("lighthouse");
    await expect(hits).toHaveCount(2);
    await expect(hits.nth(0)).toHaveAttribute("aria-selected", "true");
    // The markup a note holds comes back escaped: shown as text, never as an element.
    await expect(dialog.locator(".search-hit-snippet b")).toHaveCount(0);
    await field.press("ArrowUp");
    await expect(hits.nth(1)).toHaveAttribute("aria-selected", "true");
    const chosen = await hits.nth(1).getAttribute("data-path");
    await field.press("Enter");
    await expect(dialog).toHaveCount(0);
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      chosen,
    );
    // The opened note takes the keyboard, not the element that had it before the dialog.
    await expect(
      page.locator(`.editor-column[data-path="${chosen}"] .cm-content`),
    ).toBeFocused();

    // A query with no hit says so; Escape closes and gives focus back to the button that opened it.
    const button = page.getByRole("button", { name: "Search", exact: true });
    await button.focus();
    await page.keyboard.press("Enter");
    await dialog.getByRole("textbox").fill("zeppelin");
    await expect(dialog.locator(".search-empty")).toHaveText("No matches");
    await dialog.getByRole("textbox").press("Escape");
    await expect(dialog).toHaveCount(0);
    await expect(button).toBeFocused();
  } finally {
    await server.stop();
  }
});

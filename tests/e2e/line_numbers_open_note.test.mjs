// Line numbers switched on and off in App settings show and go in the note already open.
import { test, expect } from "./fixtures.mjs";
import { withNoteOnPage } from "./channelOnPage.mjs";

test("line numbers switched on and off in App settings apply to the note already open", async ({
  page,
}) => {
  await withNoteOnPage(
    page,
    { "Plan.md": "# Plan\n\nOne\nTwo\n" },
    "Plan.md",
    async () => {
      const gutter = page.locator(".editor-column .cm-gutters .cm-lineNumbers");
      await expect(page.locator(".editor-column .cm-content")).toContainText(
        "Two",
      );
      await expect(gutter).toHaveCount(0);
      const settings = page.getByRole("dialog", { name: "Settings" });
      const toggle = async (on) => {
        await page.getByRole("button", { name: "Channel settings" }).click();
        await page
          .getByRole("navigation", { name: "Settings pages" })
          .getByRole("link", { name: "Appearance", exact: true })
          .click();
        const lines = settings.getByRole("switch", { name: "Line numbers" });
        await lines.focus();
        await page.keyboard.press("Space");
        await expect(lines).toBeChecked({ checked: on });
        await settings.getByRole("button", { name: "Close settings" }).click();
        await expect(settings).toHaveCount(0);
      };
      await toggle(true);
      await expect(gutter).toBeVisible();
      await expect(
        gutter.locator(".cm-gutterElement", { hasText: /^4$/ }),
      ).toBeVisible();
      await toggle(false);
      await expect(gutter).toHaveCount(0);
    },
  );
});

// The page of a .base file on the shipped page over a real host: its Source button and view tabs
// are the page's own buttons, and a view chosen with the keyboard keeps the keyboard on its tab,
// also when the Base is drawn again because a note changed on disk.
import fs from "node:fs";
import path from "node:path";
import { test, expect, buttonLooks, checkInBothThemes } from "./fixtures.mjs";
import { treeItem, withChannelOnPage } from "./channelOnPage.mjs";

const NOTES = {
  "Tasks.base": [
    "views:",
    "  - type: table",
    "    name: All",
    "    order: [file.name, status]",
    "  - type: table",
    "    name: Open",
    "    filters: 'status == \"open\"'",
    "    order: [file.name]",
    "",
  ].join("\n"),
  "One.md": "---\nstatus: open\n---\n# One\n",
  "Two.md": "---\nstatus: done\n---\n# Two\n",
};

test("the Base page's view tabs are the page's buttons and keep the keyboard on the chosen view", async ({
  page,
}, testInfo) => {
  await withChannelOnPage(page, NOTES, async (folder) => {
    await treeItem(page, "Tasks.base").click({ timeout: 30_000 });
    const rows = page.locator(".cm-base-table tbody tr");
    await expect(rows).toHaveCount(2, { timeout: 30_000 });

    expect(
      await buttonLooks(
        page,
        page.locator(".cm-base-page-source, .cm-base-page-tab"),
      ),
    ).toEqual([
      ["Source", true, true],
      ["All", true, true],
      ["Open", true, true],
    ]);

    const open = page.getByRole("tab", { name: "Open" });
    await open.focus();
    await page.keyboard.press("Enter");
    await expect(rows).toHaveCount(1);
    await expect(page.getByRole("tab", { name: "Open" })).toHaveAttribute(
      "aria-selected",
      "true",
    );
    await expect(page.getByRole("tab", { name: "Open" })).toBeFocused();

    // A new open note is drawn into the view; the keyboard stays where it was.
    fs.writeFileSync(
      path.join(folder, "Three.md"),
      "---\nstatus: open\n---\n# Three\n",
    );
    await expect(rows).toHaveCount(2, { timeout: 30_000 });
    await expect(page.getByRole("tab", { name: "Open" })).toBeFocused();
    await page.keyboard.press("Shift+Tab");
    await expect(page.getByRole("tab", { name: "All" })).toBeFocused();
    await checkInBothThemes(page, testInfo, ".cm-base-page", "base-page");
  });
});

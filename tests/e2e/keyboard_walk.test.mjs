// Walking the page with the keyboard alone, on the shipped page over a real host: a modal keeps
// Tab among its own controls, and a rename into a new folder keeps the row focused.
import fs from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures.mjs";
import { treeItem, withChannelOnPage, withNoteOnPage } from "./channelOnPage.mjs";

const focusInside = (dialog) =>
  dialog.evaluate((box) => box.contains(document.activeElement));

test("Tab and Shift+Tab go round the delete dialog's buttons, and the note behind it is left alone", async ({
  page,
}) => {
  const notes = { "Alpha.md": "# Alpha\n", "Beta.md": "beta\n" };
  await withNoteOnPage(page, notes, "Alpha.md", async (folder) => {
    const row = treeItem(page, "Beta.md");
    await row.focus();
    await page.keyboard.press("Delete");
    const dialog = page.getByRole("dialog", { name: /Delete "Beta"/ });
    const cancel = dialog.getByRole("button", { name: "Cancel" });
    const remove = dialog.getByRole("button", { name: "Delete", exact: true });
    await expect(cancel).toBeFocused();
    for (const [key, at] of [
      ["Tab", remove],
      ["Tab", cancel],
      ["Tab", remove],
      ["Shift+Tab", cancel],
      ["Shift+Tab", remove],
      ["Control+Tab", cancel],
    ]) {
      await page.keyboard.press(key);
      await expect(at, `after ${key}`).toBeFocused();
    }
    expect(await focusInside(dialog)).toBe(true);
    await page.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
    await expect(row).toBeFocused();
    expect(fs.readFileSync(path.join(folder, "Alpha.md"), "utf8")).toBe("# Alpha\n");
    expect(fs.existsSync(path.join(folder, "Beta.md"))).toBe(true);

    // The search dialog holds only its field: Tab stays there.
    await page.keyboard.press("Control+f");
    const search = page.getByRole("dialog", { name: "Search notes" });
    const field = search.getByRole("textbox", { name: "Search notes" });
    await expect(field).toBeFocused();
    await page.keyboard.press("Tab");
    await page.keyboard.press("Shift+Tab");
    await expect(field).toBeFocused();
  });
});

test("renaming a row into a new folder opens the folder and keeps the keyboard on the row", async ({
  page,
}) => {
  const notes = {
    "Daily.md": "day\n",
    "Todo.md": "todo\n",
    "Reference/Card.md": "card\n",
  };
  await withChannelOnPage(page, notes, async (folder) => {
    for (const [from, typed, to] of [
      ["Todo.md", "Tasks/Todo list", "Tasks/Todo list.md"],
      ["Reference", "Later/Beta", "Later/Beta"],
    ]) {
      const row = treeItem(page, from);
      await row.focus();
      await page.keyboard.press("F2");
      const field = page.locator(".sidebar-tree-wrap input");
      await expect(field).toBeFocused();
      await field.fill(typed);
      await page.keyboard.press("Enter");
      await expect.poll(() => fs.existsSync(path.join(folder, to))).toBe(true);
      const parent = to.split("/")[0];
      await expect(treeItem(page, parent)).toHaveAttribute("aria-expanded", "true");
      await expect(treeItem(page, to), `${from} → ${typed}`).toBeFocused();
    }
  });
});

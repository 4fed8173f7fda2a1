// The table widget in a note open on the real page over a channel of a local workspace: editing a
// cell, the keys and the context menu change the file as the user meant.
import { test, expect } from "./fixtures.mjs";
import { readFile } from "./tablesAndProperties.mjs";
import { withNoteOnPage } from "./channelOnPage.mjs";

test("editing a cell writes the cell's text into the file", async ({
  page,
}) => {
  const note =
    "Intro\n\n| Item | Count |\n| --- | ---: |\n| pens | 2 |\n| [[Shop\\|shop]] | 1 |\n\nAfter\n";
  await withNoteOnPage(page, {
    "List.md": note,
  }, "List.md", async (root, editor) => {
    const table = page.locator(".cm-md-table");
    await expect(table.locator("td .cm-wikilink")).toHaveText("shop");
    await expect(table.locator("td .cm-wikilink")).toHaveAttribute(
      "data-target",
      "Shop",
    );

    await table.locator("td", { hasText: "pens" }).click();
    const box = page.getByRole("textbox", { name: "Row 2, column 1" });
    await expect(box).toBeFocused();
    await box.fill("pens | pencils");
    await box.press("Tab");
    await expect(
      page.getByRole("textbox", { name: "Row 2, column 2" }),
    ).toBeFocused();
    await page.keyboard.press("Escape");
    await expect
      .poll(readFile(root, "List.md"))
      .toBe(note.replace("| pens |", "| pens \\| pencils |"));

    // Enter on the last row adds a row and opens the same column in it.
    await table.locator("td", { hasText: "1" }).click();
    await page.keyboard.press("End");
    await page.keyboard.type("0");
    await page.keyboard.press("Enter");
    await page.keyboard.type("new");
    await page.keyboard.press("Escape");
    await expect
      .poll(readFile(root, "List.md"))
      .toContain("| [[Shop\\|shop]] | 10 |\n|  |  |\n\nAfter");
  });
});

test("the caret goes where the cell was clicked", async ({ page }) => {
  const note = "| Item | Count |\n| --- | --- |\n| **pens** | 2 |\n";
  await withNoteOnPage(page, { "C.md": note }, "C.md", async (root, editor) => {
    await page
      .locator(".cm-md-table td strong")
      .click({ position: { x: 1, y: 5 } });
    await page.keyboard.type("red ");
    await page.keyboard.press("Tab");
    await expect
      .poll(readFile(root, "C.md"))
      .toBe(note.replace("**pens**", "**red pens**"));
  });
});

test("Tab wraps from the last cell to the first, and the arrows leave the table", async ({
  page,
}) => {
  const note = "Above\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\nBelow\n";
  await withNoteOnPage(page, { "K.md": note }, "K.md", async (root, editor) => {
    await page.locator(".cm-md-table td", { hasText: "2" }).click();
    await page.keyboard.press("Tab");
    await expect(
      page.getByRole("textbox", { name: "Row 1, column 1" }),
    ).toBeFocused();
    await page.keyboard.press("Shift+Tab");
    await expect(
      page.getByRole("textbox", { name: "Row 2, column 2" }),
    ).toBeFocused();
    await page.keyboard.press("ArrowDown");
    await expect(page.locator(".cm-md-cell-input")).toHaveCount(0);
    await expect(editor).toBeFocused();
    await page.keyboard.type("X");
    await expect
      .poll(readFile(root, "K.md"))
      .toBe("Above\n\n| a | b |\n| - | - |\n| 1 | 2 |\nX\nBelow\n");
  });
});

test("the context menu inserts and deletes columns and sets alignment", async ({
  page,
}) => {
  const note = "| a | b |\n| - | - |\n| 1 | 2 |\n";
  await withNoteOnPage(page, { "T.md": note }, "T.md", async (root, editor) => {
    const cell = (text) => page.locator(".cm-md-table td", { hasText: text });

    await cell("2").click({ button: "right" });
    const menu = page.getByRole("menu");
    await expect(
      menu.getByRole("menuitem", { name: "Delete row" }),
    ).toBeEnabled();
    await menu.getByRole("menuitem", { name: "Align center" }).click();
    await expect
      .poll(readFile(root, "T.md"))
      .toBe("| a | b |\n| - | :---: |\n| 1 | 2 |\n");

    await cell("1").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Insert column left" }).click();
    await expect
      .poll(readFile(root, "T.md"))
      .toBe("|  | a | b |\n| --- | - | :---: |\n|  | 1 | 2 |\n");

    await page
      .locator(".cm-md-table th", { hasText: "a" })
      .click({ button: "right" });
    await expect(
      page.getByRole("menuitem", { name: "Delete row" }),
    ).toBeDisabled();
    await page.getByRole("menuitem", { name: "Delete column" }).click();
    await expect
      .poll(readFile(root, "T.md"))
      .toBe("|  | b |\n| --- | :---: |\n|  | 2 |\n");
  });
});

// The search dialog on a real channel: a phrase finds its note with the host's marked snippet,
// the keys move between hits, and opening one shows the note and closes the dialog; the keys typed
// at once after go into that note.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import {
  channelOnPage,
  searchUntil,
  treeItem,
  withNoteOnPage,
} from "./channelOnPage.mjs";
import { holdCommand } from "./pageObjects.mjs";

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

// The dialog opened from the note's text or from a tree row (which had the keyboard before it and
// would take it back as the dialog closes); the hit's note opens at once or late.
for (const from of ["the note's text", "a tree row"]) {
  for (const held of [false, true]) {
    test(`keys typed at once after opening a hit from ${from} go into the hit's note${held ? ", however late it opens" : ""}`, async ({
      page,
    }) => {
      const notes = { "A.md": "a\n", "B.md": "bbb\n", "C.md": "c\n" };
      await withNoteOnPage(page, notes, "A.md", async (folder, editor) => {
        if (from === "a tree row") await treeItem(page, "C.md").focus();
        else await editor.click();
        const { dialog } = await searchUntil(page, "bbb", 1);
        const release = held
          ? await holdCommand(page, "get_note_meta", "B.md")
          : () => {};
        await page.keyboard.press("Enter");
        await page.keyboard.type("hello", { delay: 40 });
        release();
        await expect(dialog).toHaveCount(0);
        await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
          "data-path",
          "B.md",
        );
        await expect(
          page.locator(".editor-column .cm-content").first(),
        ).toBeFocused();
        await page.keyboard.press("Control+s");
        const text = (name) => fs.readFileSync(path.join(folder, name), "utf8");
        await expect.poll(() => text("B.md")).toBe("hellobbb\n");
        expect(text("A.md")).toBe("a\n");
        expect(text("C.md")).toBe("c\n");
        await expect(
          page.getByText("wasn't typed", { exact: false }),
        ).toHaveCount(0);
      });
    });
  }
}

// The hit chosen is the note already open, whose editor came up behind the dialog (opened from its
// row, with the dialog opened at once): the keys typed after go into it, not to the row that had
// the keyboard before the dialog.
test("a hit on the note already open, which opened behind the dialog, takes the keys typed after", async ({
  page,
}) => {
  const notes = { "A.md": "a\n", "B.md": "bbb\n" };
  await withNoteOnPage(page, notes, "A.md", async (folder) => {
    const release = await holdCommand(page, "get_note_meta", "B.md");
    await treeItem(page, "B.md").click();
    const { dialog, hits } = await searchUntil(page, "bbb", 1);
    release();
    await expect(
      page.locator('.editor-column[data-path="B.md"] .cm-content'),
    ).toBeVisible();
    await hits.first().click();
    await expect(dialog).toHaveCount(0);
    await page.keyboard.type(" there", { delay: 40 });
    await page.keyboard.press("Control+s");
    const text = (name) => fs.readFileSync(path.join(folder, name), "utf8");
    await expect.poll(() => text("B.md")).toBe(" therebbb\n");
    expect(text("A.md")).toBe("a\n");
  });
});

// Going back to a note's tab (Ctrl+Tab, a click on the tab) puts its cursor and its scroll back
// where the person left them in it, also once another program renamed its file; a tab closed and
// opened again starts at the note's top.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, withNoteOnPage } from "./channelOnPage.mjs";

const LINES = Array.from({ length: 200 }, (_, n) => `line ${n + 1}`).join("\n");
const NOTES = { "Long.md": `${LINES}\n`, "Other.md": "other\n" };
const scrollTop = (page) =>
  page
    .locator(".editor-column .cm-scroller")
    .first()
    .evaluate((s) => s.scrollTop);

/** Puts the cursor at the end of line 150 of Long.md's editor, typing "X" there; answers its scroll. */
async function leftAtLine150(page, editor) {
  await editor.click();
  await page.keyboard.press("Control+Home");
  for (let n = 1; n < 150; n++) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("End");
  await page.keyboard.type("X");
  await expect(editor).toContainText("line 150X");
  return scrollTop(page);
}

const backs = {
  "Ctrl+Tab": (page) => page.keyboard.press("Control+Tab"),
  "a click on its tab": (page) =>
    page
      .getByRole("tablist", { name: "Open files" })
      .getByRole("tab", { name: "Long" })
      .click(),
};

for (const [how, back] of Object.entries(backs)) {
  test(`going back to a note's tab by ${how} puts its cursor and scroll back where they were`, async ({
    page,
  }) => {
    await withNoteOnPage(page, NOTES, "Other.md", async (folder) => {
      const editor = await openNote(page, "Long.md");
      const top = await leftAtLine150(page, editor);
      expect(top).toBeGreaterThan(0);
      await page.keyboard.press("Control+Tab");
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Other.md",
      );
      await expect(
        page.locator(".editor-column .cm-content").first(),
      ).toContainText("other");
      await back(page);
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Long.md",
      );
      const shown = page.locator(".editor-column .cm-content").first();
      await expect(shown).toBeFocused();
      await expect.poll(() => scrollTop(page)).toBeGreaterThan(top / 2);
      await page.keyboard.type("Y");
      await page.keyboard.press("Control+s");
      const file = () => fs.readFileSync(path.join(folder, "Long.md"), "utf8");
      await expect.poll(file).toContain("line 150XY\n");
      expect(file().match(/[XY]/g)).toEqual(["X", "Y"]);
    });
  });
}

test("keys typed at once on going back to a note's tab whose file another program renamed go at its cursor", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Other.md", async (folder) => {
    const editor = await openNote(page, "Long.md");
    await leftAtLine150(page, editor);
    await page.keyboard.press("Control+s");
    const file = (name) => fs.readFileSync(path.join(folder, name), "utf8");
    await expect.poll(() => file("Long.md")).toContain("line 150X\n");
    // The page notes what the left note's file holds, by which it knows the file renamed.
    const noted = page.waitForResponse(
      (r) =>
        r.url().endsWith("/ipc/get_note_meta") &&
        (r.request().postData() ?? "").includes("Long.md"),
    );
    await page.keyboard.press("Control+Tab");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Other.md",
    );
    await noted;
    fs.renameSync(
      path.join(folder, "Long.md"),
      path.join(folder, "Renamed.md"),
    );
    const tabs = page.getByRole("tablist", { name: "Open files" });
    await expect(tabs.getByRole("tab", { name: "Renamed" })).toBeVisible();
    await page.locator(".editor-column .cm-content").first().click();
    await page.keyboard.press("Control+Tab");
    await page.keyboard.type("Y");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Renamed.md",
    );
    await page.keyboard.press("Control+s");
    await expect.poll(() => file("Renamed.md")).toContain("line 150XY\n");
    expect(file("Renamed.md").match(/[XY]/g)).toEqual(["X", "Y"]);
  });
});

/** How Long.md's tab closes, with Other.md the open note after. */
const closes = {
  "with Ctrl+W while its note is open": (page) =>
    page.keyboard.press("Control+w"),
  "from the strip while another note is open": async (page) => {
    await page.keyboard.press("Control+Tab");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Other.md",
    );
    await page
      .locator('.tab-strip .tab[data-path="Long.md"] .tab-close')
      .click();
    await expect(page.getByRole("tab", { name: "Long" })).toHaveCount(0);
  },
};

for (const [how, close] of Object.entries(closes))
  test(`a note's tab closed ${how} and opened again starts at the note's top`, async ({
    page,
  }) => {
    await withNoteOnPage(page, NOTES, "Other.md", async (folder) => {
      const editor = await openNote(page, "Long.md");
      await leftAtLine150(page, editor);
      await close(page);
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Other.md",
      );
      await openNote(page, "Long.md");
      await expect(
        page.locator(".editor-column .cm-content").first(),
      ).toBeFocused();
      expect(await scrollTop(page)).toBe(0);
      await page.keyboard.type("Z");
      await page.keyboard.press("Control+s");
      const file = () => fs.readFileSync(path.join(folder, "Long.md"), "utf8");
      await expect.poll(() => file().split("\n")[0]).toContain("Z");
      expect(file()).toContain("line 150X\n");
    });
  });

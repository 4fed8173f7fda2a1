// Notes saved with Windows line endings ("\r\n"), opened from disk on the real page: keys land where
// they show, Enter and the properties panel write "\r\n", the file keeps its endings byte for byte,
// no "\r" is drawn, and the note reads the same after the page is loaded again.
import { test, expect } from "./fixtures.mjs";
import { readFile } from "./tablesAndProperties.mjs";
import { openNote, withNoteOnPage } from "./channelOnPage.mjs";

/** The editor's lines as drawn. */
const shownLines = (editor) => editor.locator(".cm-line").allTextContents();

test("typing into a note with \\r\\n endings writes the keys where they show and keeps its endings", async ({
  page,
}, testInfo) => {
  const note = "# Crlf\r\n\r\nfirst line\r\nsecond line\r\nthird line\r\n";
  await withNoteOnPage(
    page,
    { "Crlf.md": note },
    "Crlf.md",
    async (root, editor) => {
      await editor.locator(".cm-line", { hasText: "third line" }).click();
      await page.keyboard.press("End");
      await page.keyboard.type(" END", { delay: 20 });
      await page.keyboard.press("Enter");
      await page.keyboard.type("fourth", { delay: 20 });
      await editor.locator(".cm-line", { hasText: "second line" }).click();
      await page.keyboard.press("Home");
      for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
      await page.keyboard.type("X", { delay: 20 });
      // Backspace at a line's start joins it to the line above, taking its "\r\n" whole.
      await editor.locator(".cm-line", { hasText: "fourth" }).click();
      await page.keyboard.press("Home");
      await page.keyboard.press("Backspace");
      await page.keyboard.press("Enter");
      const expected =
        "# Crlf\r\n\r\nfirst line\r\nsecXond line\r\nthird line END\r\nfourth\r\n";
      await expect
        .poll(readFile(root, "Crlf.md"), { timeout: 20_000 })
        .toBe(expected);
      const lines = await shownLines(editor);
      expect(lines.slice(2)).toEqual([
        "first line",
        "secXond line",
        "third line END",
        "fourth",
        "",
      ]);
      expect((await editor.textContent()).includes("\r")).toBe(false);
      await page.screenshot({ path: testInfo.outputPath("crlf-note.png") });

      await page.reload();
      const again = await openNote(page, "Crlf.md");
      // The heading's mark shows while the cursor is on its line (the editor may hold the keyboard).
      await expect
        .poll(async () => (await shownLines(again)).map((l, i) => (i === 0 ? l.replace(/^# /, "") : l)))
        .toEqual([
          "Crlf",
          "",
          "first line",
          "secXond line",
          "third line END",
          "fourth",
          "",
        ]);
      expect(readFile(root, "Crlf.md")()).toBe(expected);
    },
  );
});

test("a \\r\\n note's properties and heading edit in place and keep their endings", async ({
  page,
}) => {
  await page.addInitScript(() =>
    localStorage.setItem("context.propertiesMode", "visible"),
  );
  const note = "---\r\nstatus: draft\r\n---\r\n# Head\r\nBody\r\n";
  await withNoteOnPage(
    page,
    { "Props.md": note },
    "Props.md",
    async (root, editor) => {
      const panel = page.getByRole("table", { name: "Note properties" });
      await expect(panel.getByRole("row")).toHaveCount(1);
      const status = panel.getByRole("combobox", { name: "Value of status" });
      await status.fill("done");
      await status.press("Enter");
      await expect
        .poll(readFile(root, "Props.md"), { timeout: 20_000 })
        .toBe(note.replace("draft", "done"));
      await editor.locator(".cm-line", { hasText: "Body" }).click();
      await page.keyboard.press("End");
      await page.keyboard.type("!", { delay: 20 });
      await editor.locator(".cm-line", { hasText: "Head" }).click();
      await page.keyboard.press("End");
      await page.keyboard.type("ing", { delay: 20 });
      await expect
        .poll(readFile(root, "Props.md"), { timeout: 20_000 })
        .toBe("---\r\nstatus: done\r\n---\r\n# Heading\r\nBody!\r\n");
      // The heading is drawn as one: its marks hidden once the cursor leaves it.
      await editor.locator(".cm-line", { hasText: "Body" }).click();
      await expect(
        editor.locator(".cm-line", { hasText: "Heading" }),
      ).toHaveText("Heading");
    },
  );
});

test("moving a line and pasting Windows text at two cursors keep a \\r\\n note's lines", async ({
  page,
  context,
}) => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  const note = "alpha\r\nbeta\r\ngamma\r\n";
  await withNoteOnPage(
    page,
    { "Moves.md": note },
    "Moves.md",
    async (root, editor) => {
      await editor.locator(".cm-line", { hasText: "beta" }).click();
      await page.keyboard.press("Alt+ArrowUp");
      await page.keyboard.press("Alt+ArrowDown");
      await page.keyboard.press("Alt+ArrowUp");
      await expect
        .poll(readFile(root, "Moves.md"), { timeout: 20_000 })
        .toBe("beta\r\nalpha\r\ngamma\r\n");
      // A cursor at the end of each of the first two lines, then the clipboard's two lines.
      await editor.locator(".cm-line", { hasText: "beta" }).click();
      await page.keyboard.press("End");
      await editor
        .locator(".cm-line", { hasText: "alpha" })
        .click({ modifiers: ["Control"], position: { x: 300, y: 5 } });
      await page.evaluate(() => navigator.clipboard.writeText("X\r\nY"));
      await page.keyboard.press("Control+v");
      await expect
        .poll(readFile(root, "Moves.md"), { timeout: 20_000 })
        .toBe("betaX\r\nalphaY\r\ngamma\r\n");
      expect(await shownLines(editor)).toEqual([
        "betaX",
        "alphaY",
        "gamma",
        "",
      ]);
    },
  );
});

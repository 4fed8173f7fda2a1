// Text an input method composes (a word, a dead key's accent with its letter) right after Ctrl+N,
// while the new note is made, goes into the new note's title with the keys typed around it, as
// typed letters do: none of it reaches the note left behind.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { withNoteOnPage } from "./channelOnPage.mjs";
import { holdCommand } from "./pageObjects.mjs";

const fileText = (folder, name) => {
  const file = path.join(folder, name);
  return fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null;
};

/** Composes `steps` in turn as an input method shows them, then commits `done` (none: left composing). */
const compose = (steps, done) => async (cdp) => {
  for (const text of steps)
    await cdp.send("Input.imeSetComposition", {
      text,
      selectionStart: text.length,
      selectionEnd: text.length,
    });
  if (done !== undefined) await cdp.send("Input.insertText", { text: done });
};

// Typed: `before`, the composition, `after`; the title then reads `name`.
const compositions = {
  "an input method's word": {
    before: "Memo",
    put: compose(["に", "日本"], "日本"),
    after: "x",
    name: "Memo日本x",
  },
  // The dead key's press comes first, as a keyboard's does, then its accent shows composing.
  "a dead acute with e": {
    before: "Caf",
    put: async (cdp) => {
      const dead = { key: "Dead", code: "Quote", windowsVirtualKeyCode: 222 };
      await cdp.send("Input.dispatchKeyEvent", { type: "keyDown", ...dead });
      await compose(["´"])(cdp);
      await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...dead });
      await compose([], "é")(cdp);
    },
    after: " au lait",
    name: "Café au lait",
  },
  "a word still composing when the title shows": {
    before: "Memo",
    put: compose(["に", "日本"]),
    after: "",
    name: "Memo日本",
  },
};

const NOTES = { "A.md": "one two three" };

/**
 * From the end of A.md's text: Ctrl+N pressed `presses` times, the making of the note `held` held on
 * the host while `typed` runs (given the page's input method); the title that then has the keyboard
 * reads `name`, and Enter names the note so. A.md is left as it was, and the `made` notes with their texts.
 */
async function typedWhileMade(page, { held, presses, typed, name, made }) {
  await withNoteOnPage(page, NOTES, "A.md", async (folder, editor) => {
    await editor.click();
    await page.keyboard.press("Control+End");
    const cdp = await page.context().newCDPSession(page);
    const release = await holdCommand(page, "create_note", held);
    for (let n = 0; n < presses; n++) await page.keyboard.press("Control+n");
    await typed(cdp);
    release();
    const title = page.getByRole("textbox", { name: "Note name" });
    await expect(title).toBeFocused();
    await expect(title).toHaveValue(name);
    await page.keyboard.press("Enter");
    await expect.poll(() => fileText(folder, `${name}.md`)).toBe("");
    await page.keyboard.press("Control+s");
    expect(fileText(folder, "A.md")).toBe(NOTES["A.md"]);
    for (const [other, text] of Object.entries(made))
      expect(fileText(folder, other)).toBe(text);
    await expect(page.getByText("wasn't typed", { exact: false })).toHaveCount(
      0,
    );
  });
}

for (const [what, { before, put, after, name }] of Object.entries(
  compositions,
)) {
  test(`${what} right after Ctrl+N goes into the new note's title, not the note left behind`, async ({
    page,
  }) => {
    await typedWhileMade(page, {
      held: "Untitled",
      presses: 1,
      typed: async (cdp) => {
        await page.keyboard.type(before, { delay: 20 });
        await put(cdp);
        await page.keyboard.type(after, { delay: 20 });
      },
      name,
      made: { "Untitled.md": null },
    });
  });
}

test("a word composed after Ctrl+N twice, the first note open meanwhile, goes into the second note's title", async ({
  page,
}) => {
  await typedWhileMade(page, {
    held: "Untitled 1",
    presses: 2,
    typed: async (cdp) => {
      // The first note opens while the second is made: its editor leaves the keyboard to the title.
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Untitled.md",
      );
      await expect(page.locator(".editor-column .cm-content")).toBeVisible();
      await compose(["に", "日本"], "日本")(cdp);
      await page.keyboard.type("x");
    },
    name: "日本x",
    made: { "Untitled.md": "" },
  });
});

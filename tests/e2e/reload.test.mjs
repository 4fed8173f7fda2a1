// Reloading the page in a browser tab on the serve door: the reloaded page stays connected and
// reopens the channel and the note, and nothing typed just before is lost, whether the reload came
// from Ctrl+R (the page saves, then reloads) or from the browser itself (the page sends its unsaved
// text on the way out). Ctrl+S saves at once.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { treeItem, withNoteOnPage } from "./channelOnPage.mjs";
import { holdCommand } from "./pageObjects.mjs";

const NOTE = "Note.md";
const RELOADS_BY_KEY = 20;
const RELOADS_BY_BROWSER = 10;

/** After a reload: the channel and the note are back, and the editor can take keys again. */
async function reopened(page) {
  await expect(page.locator(".sidebar-header .sidebar-channel-name")).toBeVisible();
  await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", NOTE);
  const editor = page.locator(".editor-column .cm-content").first();
  await expect(editor).toBeVisible();
  return editor;
}

/**
 * Types `line` on a new last line at 30 ms a key, then at once does `leave`; answers the reopened
 * editor, once the page has reloaded (the page going shows the same editor until it goes).
 */
async function typeThen(page, editor, line, leave) {
  await page.evaluate(() => (window.beforeReload = true));
  await editor.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.press("Enter");
  await page.keyboard.type(line, { delay: 30 });
  await leave();
  await page.waitForFunction(() => window.beforeReload !== true);
  return reopened(page);
}

test("a reload keeps the tab connected and reopens the channel and the note", async ({ page }) => {
  await withNoteOnPage(page, { [NOTE]: "first line\n", "Other.md": "other\n" }, NOTE, async () => {
    await page.reload();
    await reopened(page);
    await expect(page.getByText("The serve token is missing or wrong.")).toHaveCount(0);
    // The address bar still holds no token.
    expect(new URL(page.url()).searchParams.has("token")).toBe(false);
  });
});

// Signed out, the start asks the host whether the channel is kept here; a page going away aborts
// that ask. A failed ask keeps the channel and its note on screen, and the reload reopens the note.
test("a failed check of the channel kept here leaves it and its note open for the reload", async ({ page }) => {
  let asks = 0;
  const held = [];
  await page.route(/\/ipc\/channel_kept_here$/, (route) => (++asks === 2 ? held.push(route) : route.continue()));
  await withNoteOnPage(page, { [NOTE]: "first line\n" }, NOTE, async () => {
    await expect.poll(() => held.length).toBe(1);
    await held[0].abort();
    await expect(page.locator(".sidebar-header .sidebar-channel-name")).toBeVisible();
    await reopened(page);
    await page.reload();
    await reopened(page);
  });
});

// Ctrl+R has the page save, then reload; a reload by the browser has the page send its unsaved
// edits on the way out, and the reopened note writes them.
const reloads = [
  ["Ctrl+R", RELOADS_BY_KEY, (page) => page.keyboard.press("Control+r")],
  ["a reload by the browser", RELOADS_BY_BROWSER, (page) => page.reload()],
];

for (const [how, runs, leave] of reloads) {
  test(`${how} straight after typing loses no key, run after run`, async ({ page }) => {
    test.setTimeout(240_000);
    await withNoteOnPage(page, { [NOTE]: "first line" }, NOTE, async (folder, editor) => {
      const file = path.join(folder, NOTE);
      const lines = ["first line"];
      for (let run = 1; run <= runs; run++) {
        const line = `typed before ${how} ${run}`;
        lines.push(line);
        editor = await typeThen(page, editor, line, () => leave(page));
        await expect.poll(() => fs.readFileSync(file, "utf8"), { message: `run ${run}` }).toBe(lines.join("\n"));
      }
    });
  });
}

// Under load Ctrl+R's save can take long enough for keys to reach the page that is going: they
// and the cursor go to the reloaded page's editor, so that they and the keys after land where typed.
test("keys typed while Ctrl+R's save runs land where typed, and so do the next ones", async ({ page }) => {
  await withNoteOnPage(page, { [NOTE]: "first line" }, NOTE, async (folder, editor) => {
    const file = path.join(folder, NOTE);
    await page.route(/\/ipc\/write_note$/, async (route) => {
      await new Promise((done) => setTimeout(done, 800));
      await route.continue();
    });
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" one", { delay: 30 });
    await page.evaluate(() => (window.beforeReload = true));
    await page.keyboard.press("Control+r");
    await page.keyboard.press("Enter");
    await page.keyboard.type("typed while", { delay: 30 });
    await page.waitForFunction(() => window.beforeReload !== true);
    await expect(page.locator(".editor-column .cm-content").first()).toBeFocused();
    await page.keyboard.type(" and after", { delay: 30 });
    await expect.poll(() => fs.readFileSync(file, "utf8")).toBe("first line one\ntyped while and after");
  });
});

// The reloaded page takes keys before its script has loaded and while its note is still opening
// (its tree shown first): they go into the note after those typed before, where the first went
// nowhere and the tree, given the keyboard as it showed, took the others.
test("keys typed while the page Ctrl+R reloaded still starts land in the note", async ({ page }) => {
  await withNoteOnPage(page, { [NOTE]: "first line" }, NOTE, async (folder, editor) => {
    const file = path.join(folder, NOTE);
    let releaseScript;
    const scriptHeld = new Promise((done) => (releaseScript = done));
    await page.route(/\/assets\/index-[^/]*\.js$/, async (route) => {
      await scriptHeld;
      await route.continue();
    });
    const releaseNote = await holdCommand(page, "note_exists", NOTE);
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" one", { delay: 30 });
    await page.evaluate(() => (window.beforeReload = true));
    await page.keyboard.press("Control+r");
    await page.waitForFunction(() => window.beforeReload !== true);
    await page.keyboard.type(" two", { delay: 30 });
    releaseScript();
    await expect(treeItem(page, NOTE)).toBeVisible();
    // Frames enough for the tree to have taken the keyboard, had it been left to take it.
    await page.evaluate(async () => {
      for (let i = 0; i < 40; i++) await new Promise((done) => requestAnimationFrame(done));
    });
    await page.keyboard.type(" three", { delay: 30 });
    releaseNote();
    await expect.poll(() => fs.readFileSync(file, "utf8")).toBe("first line one two three");
  });
});

test("Ctrl+S writes the open note at once", async ({ page }) => {
  await withNoteOnPage(page, { [NOTE]: "first line" }, NOTE, async (folder, editor) => {
    const file = path.join(folder, NOTE);
    const writes = [];
    await page.route(/\/ipc\/write_note$/, async (route) => {
      writes.push(JSON.parse(route.request().postData()).content);
      await route.continue();
    });
    await editor.click();
    await page.keyboard.press("Control+End");
    // One input, so the editor's own save timer cannot write between the letters on a busy machine.
    await page.keyboard.insertText(" saved");
    await page.keyboard.press("Control+s");
    await expect.poll(() => fs.readFileSync(file, "utf8")).toBe("first line saved");
    // One write, of the whole text: the save was not left to the editor's own timer after more keys.
    expect(writes).toEqual(["first line saved"]);
  });
});

// Another program saves the open note in place while the person types, the way many do: the file
// truncated, then written in two parts with a pause between (a large note, a slow disk, a sync
// tool). The page never takes the half-written file for the program's text nor saves over it: the
// file and the editor end with every line the program wrote and every key typed, each once. In a
// kept channel and in a synced one.
import fs from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { test, expect } from "./fixtures.mjs";
import { openNote, withNoteOnPage } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const lines = Array.from({ length: 160 }, (_, i) => `Line ${i} of the note, long enough to be worth a slow save.`);
const body = `${lines.join("\n")}\n`;
const words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"];
// Each save edits a line in the file's second half and adds one at its end; the pause between its
// two parts, in ms.
const saves = [
  { pause: 300, edit: 120, added: "Added outside, slow save 1" },
  { pause: 80, edit: 140, added: "Added outside, slow save 2" },
  { pause: 200, edit: 100, added: "Added outside, slow save 3" },
];

/** Writes `text` over the file in place: truncated, then its two halves `pause` ms apart. */
async function saveInTwoParts(file, text, pause) {
  const bytes = Buffer.from(text);
  const half = Math.floor(bytes.length / 2);
  const fd = fs.openSync(file, "w");
  try {
    fs.writeSync(fd, bytes.subarray(0, half));
    await sleep(pause);
    fs.writeSync(fd, bytes.subarray(half));
  } finally {
    fs.closeSync(fd);
  }
}

const edited = (line) => `${line.replace(" of the note", " of the note (edited outside)")}`;

/** The note once every save and every key are in: the words at the end of the first line. */
function expectedText() {
  const out = [...lines];
  out[0] += ` ${words.join(" ")}`;
  for (const save of saves) out[save.edit] = edited(out[save.edit]);
  return `${[...out, ...saves.map((s) => s.added)].join("\n")}\n`;
}

/** Types the words at the end of the note's first line in bursts, as the program saves it slowly, again and again. */
async function typeAsTheFileIsSavedSlowly(page, editor, file) {
  await editor.click();
  await page.keyboard.press("Control+Home");
  await page.keyboard.press("End");
  const typing = (async () => {
    for (const word of words) {
      await page.keyboard.type(` ${word}`, { delay: 35 });
      // A pause long enough for the page's save to start.
      await page.waitForTimeout(380);
    }
  })();
  const outside = (async () => {
    for (const save of saves) {
      await page.waitForTimeout(450);
      // Read and rewritten at once, as a program that has just read the file saves it.
      const now = fs.readFileSync(file, "utf8").split("\n");
      if (save.edit < now.length - 1) now[save.edit] = edited(now[save.edit]);
      now.splice(now.length - 1, 0, save.added);
      await saveInTwoParts(file, now.join("\n"), save.pause);
    }
  })();
  await Promise.all([typing, outside]);
}

const shown = (editor) => editor.evaluate((content) => content.cmTile.root.view.state.doc.toString());

async function expectBothSidesKept(editor, file) {
  const expected = expectedText();
  await expect.poll(() => fs.readFileSync(file, "utf8"), { timeout: 20_000 }).toBe(expected);
  await expect.poll(() => shown(editor), { timeout: 20_000 }).toBe(expected);
}

test("in a kept channel, a slow save from outside while the person types keeps every line it wrote and every key", async ({
  page,
}) => {
  await withNoteOnPage(page, { "Note.md": body }, "Note.md", async (folder, editor) => {
    const file = path.join(folder, "Note.md");
    await typeAsTheFileIsSavedSlowly(page, editor, file);
    await expectBothSidesKept(editor, file);
  });
});

test("in a synced channel, a slow save from outside while the person types keeps every line it wrote and every key", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  await withSyncedChannel(page, consoleLines, { "Note.md": body, "Other.md": "# Other\n" }, "Other.md", async (folder) => {
    const editor = await openNote(page, "Note.md");
    const file = path.join(folder, "Note.md");
    await typeAsTheFileIsSavedSlowly(page, editor, file);
    await expectBothSidesKept(editor, file);
  });
});

// A synced note reopened by Ctrl+R before the channel's sync is ready shows in an editor of its
// own, and opens anew once sync starts. Keys typed between the two editors, and into the first one
// as sync starts under it while a teammate's edit of the note comes down, land once, in order, at
// the cursor, in the editor, the file and on the server; so does another program's line written in
// its file as the channel's sync gets ready under it.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import {
  NOTES,
  editorOf,
  reloadHomeAtStart,
  withHomeAndBeta,
} from "./reloadedSyncedNote.mjs";

const TEAMMATE = "A line from a teammate.\n";
/** The text the editor holds now (the file can lag behind it). */
const shownText = (editor) =>
  editor.evaluate((content) => content.cmTile.root.view.state.doc.toString());
/** The editor's cursor now. */
const caretOf = (editor) =>
  editor.evaluate(
    (content) => content.cmTile.root.view.state.selection.main.head,
  );

/**
 * Reloads the page with Home.md open at its start while the server answers late, so the note
 * opens before the channel's sync is ready. Answers the note's first editor after the reload,
 * once it has the keyboard, and `release`, which lets the server answer, with the host's answer
 * whether the note is there held `slowly` ms (the opening anew once sync starts waits on it).
 */
async function reloadBeforeSync(page, slowly) {
  let late = true;
  let slow = false;
  const first = await reloadHomeAtStart(page, async () => {
    await page.route(/\/api\//, async (route) => {
      if (late) await new Promise((done) => setTimeout(done, 1500));
      await route.continue().catch(() => undefined);
    });
    await page.route(/\/ipc\/note_exists$/, async (route) => {
      if (slow) await new Promise((done) => setTimeout(done, slowly));
      await route.continue().catch(() => undefined);
    });
  });
  const release = () => {
    slow = true;
    late = false;
  };
  return { first, release };
}

/** Reloads and types "wordtwo " once the note's first editor has left the page for the next. */
async function typeBetweenEditors(page) {
  const { first, release } = await reloadBeforeSync(page, 1500);
  release();
  await page.waitForFunction((content) => !content.isConnected, first, {
    timeout: 30_000,
  });
  await page.keyboard.type("wordtwo ", { delay: 20 });
  return "wordtwo ";
}

const WORDS =
  "alpha bravo charlie delta echo foxtrot golf hotel india juliett kilo lima mike ";

/**
 * Reloads and types from the moment the note's first editor has the keyboard, word by word, as a
 * teammate's line reaches the server: the channel's sync starts under the editor a few keys in,
 * bringing that line down, and the typing goes on until the next editor has shown for a few keys
 * more. Answers what was typed.
 */
async function typeAsSyncStarts(page, teammateTypes) {
  const { first, release } = await reloadBeforeSync(page, 0);
  let gone = false;
  void page
    .waitForFunction((content) => !content.isConnected, first, {
      timeout: 60_000,
    })
    .then(
      () => (gone = true),
      () => undefined,
    );
  let typed = "";
  let after = 0;
  for (const key of WORDS.repeat(8)) {
    if (typed.length === 4) teammateTypes();
    if (typed.length === 8) release();
    await page.keyboard.type(key);
    typed += key;
    // A pause after each word, long enough for the editor to write the note's file.
    await new Promise((done) => setTimeout(done, key === " " ? 500 : 40));
    if (gone && ++after >= 12) break;
  }
  expect(gone).toBe(true);
  return typed;
}

for (const [name, typeKeys, fromTeammate] of [
  ["between the two editors", typeBetweenEditors, ""],
  ["into the first editor as sync starts under it", typeAsSyncStarts, TEAMMATE],
]) {
  test(`keys typed ${name} as a reloaded synced note reopens land once, in order`, ({
    page,
    consoleLines,
  }) =>
    withHomeAndBeta(
      { page, consoleLines },
      async ({ folder, home, serverText, teammateAppends }) => {
        const teammateTypes = () => teammateAppends(fromTeammate);
        const typed = await typeKeys(page, teammateTypes);
        const wanted = `${typed}${NOTES["Home.md"]}${fromTeammate}`;
        const editor = editorOf(page);
        await expect(editor).toBeFocused({ timeout: 30_000 });
        await expect.poll(() => shownText(editor)).toBe(wanted);
        expect(await caretOf(editor)).toBe(typed.length);
        await expect
          .poll(() => fs.readFileSync(path.join(folder, "Home.md"), "utf8"))
          .toBe(wanted);
        await expect
          .poll(() => serverText(home), { timeout: 15_000 })
          .toBe(wanted);
      },
    ));
}

const OUTSIDE = "A line from another program.\n";
/** How many times `line` is in `text`. */
const timesIn = (text, line) => text.split(line).length - 1;

test("another program's line in a synced note reopened before its channel's sync is ready lands once", ({
  page,
  consoleLines,
}) =>
  withHomeAndBeta({ page, consoleLines }, async (channel) => {
    const file = path.join(channel.folder, "Home.md");
    const onServer = () => channel.serverText(channel.home);
    // The channel's record is read late: its sync is there but not ready as the note opens, and a
    // teammate's line waits on the server for it.
    let release = () => {};
    const released = new Promise((done) => (release = done));
    await reloadHomeAtStart(page, () =>
      page.route(/\/ipc\/get_vault_config$/, async (route) => {
        await released;
        await route.continue().catch(() => undefined);
      }),
    );
    channel.teammateAppends(TEAMMATE);
    fs.appendFileSync(file, OUTSIDE);
    release();
    const both = (text) =>
      timesIn(text, OUTSIDE) >= 1 && timesIn(text, TEAMMATE) >= 1;
    await expect.poll(() => both(onServer()), { timeout: 30_000 }).toBe(true);
    await expect
      .poll(() => fs.readFileSync(file, "utf8") === onServer())
      .toBe(true);
    // Typed at the end once the note has settled: each line is there once, the keys after them.
    const editor = editorOf(page);
    await expect(editor).toBeFocused({ timeout: 30_000 });
    await page.keyboard.press("Control+End");
    await page.keyboard.type("typed");
    await expect.poll(onServer, { timeout: 15_000 }).toMatch(/typed$/);
    const text = onServer();
    expect([
      timesIn(text, OUTSIDE),
      timesIn(text, TEAMMATE),
      text.startsWith(NOTES["Home.md"]),
    ]).toEqual([1, 1, true]);
    await expect.poll(() => fs.readFileSync(file, "utf8")).toBe(text);
    await expect.poll(() => shownText(editor)).toBe(text);
  }));

test("keys typed after another program's line lands before the cursor as a reloaded synced note reopens go after it", ({
  page,
  consoleLines,
}) =>
  withHomeAndBeta(
    { page, consoleLines },
    async ({ folder, home, serverText }) => {
      const file = path.join(folder, "Home.md");
      const { first, release } = await reloadBeforeSync(page, 0);
      await page.keyboard.press("Control+End");
      await page.keyboard.type(" typed");
      const typed = `${NOTES["Home.md"]} typed`;
      await expect.poll(() => fs.readFileSync(file, "utf8")).toBe(typed);
      // The first editor's read of the file another program changes is answered only once that
      // editor has gone: its merge of the line comes as it closes, before the next editor shows.
      let reads = 0;
      let answer = () => {};
      const answered = new Promise((done) => (answer = done));
      await page.route(/\/ipc\/read_note$/, async (route) => {
        reads += 1;
        await answered;
        await route.continue().catch(() => undefined);
      });
      // Written at the start of the cursor's line: the cursor, at the end of the text, is to stay
      // there, after the line.
      const line = typed.lastIndexOf("\n") + 1;
      fs.writeFileSync(
        file,
        typed.slice(0, line) + OUTSIDE + typed.slice(line),
      );
      await expect.poll(() => reads, { timeout: 15_000 }).toBeGreaterThan(0);
      release();
      await page.waitForFunction((content) => !content.isConnected, first, {
        timeout: 30_000,
      });
      answer();
      const editor = editorOf(page);
      await expect(editor).toBeFocused({ timeout: 30_000 });
      await expect.poll(() => shownText(editor)).toContain(OUTSIDE);
      await page.keyboard.type(" more");
      const wanted = `${typed.slice(0, line)}${OUTSIDE}${typed.slice(line)} more`;
      await expect.poll(() => shownText(editor)).toBe(wanted);
      await expect.poll(() => fs.readFileSync(file, "utf8")).toBe(wanted);
      await expect
        .poll(() => serverText(home), { timeout: 15_000 })
        .toBe(wanted);
    },
  ));

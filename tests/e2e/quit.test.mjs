// Quitting the program with a note open, on the real page: the host's quit request (played into the
// page's event stream, or sent by the serve door on SIGTERM) has the page save the open note and let
// the channel's sync record be written before it calls quit_ready, once however often it is asked;
// a save that never settles is given up after its bound and the page still quits.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { channelOnPage, openNote, withNoteOnPage } from "./channelOnPage.mjs";
import { keepHostEventStreams, sendHostEvent } from "./hostEvents.mjs";
import { downloadFromPicker, signInOnPage, standinWithAcme } from "./signInPage.mjs";

const NOTE = "Open note.md";
const SIGTERM_RUNS = 5;

/**
 * A channel holding NOTE, open on the page: `use` gets the folder, the note's editor and the
 * quit_ready calls, each with the note's text on disk at the moment the page made it.
 */
async function withOpenNote(page, use) {
  await keepHostEventStreams(page);
  await withNoteOnPage(page, { [NOTE]: "Draft\n" }, NOTE, async (folder, editor) => {
    const quitReady = [];
    await page.route(/\/ipc\/quit_ready$/, async (route) => {
      quitReady.push({ note: fs.readFileSync(path.join(folder, NOTE), "utf8") });
      await route.continue();
    });
    await use(folder, editor, quitReady);
  });
}

test("a quit request saves the open note and then tells the host, once", async ({ page }) => {
  await withOpenNote(page, async (folder, editor, quitReady) => {
    await editor.click();
    await page.keyboard.press("Control+End");
    // The quit comes straight after the last key, before the editor's own save is due.
    await page.keyboard.type("Saved on quit");
    await sendHostEvent(page, "lifecycle:quit-requested", null, 2);
    await expect.poll(() => quitReady.length).toBe(1);
    // A second sequence would have called by now; the page made one call.
    await page.evaluate(() => new Promise((done) => setTimeout(done, 1000)));
    expect(quitReady).toEqual([{ note: "Draft\nSaved on quit" }]);
  });
});

for (const [typed, kept] of [
  ["Renamed on quit", "Renamed on quit.md"],
  ["Bad: name", NOTE],
]) {
  test(`a name typed in the title and not confirmed is committed by a quit: "${typed}" leaves ${kept}`, async ({
    page,
  }) => {
    await keepHostEventStreams(page);
    await withNoteOnPage(page, { [NOTE]: "Draft\n" }, NOTE, async (folder, editor) => {
      const quitReady = [];
      await page.route(/\/ipc\/quit_ready$/, async (route) => {
        const files = fs.readdirSync(folder).filter((f) => f.endsWith(".md"));
        quitReady.push({
          files,
          note: files.length === 1 ? fs.readFileSync(path.join(folder, files[0]), "utf8") : null,
        });
        await route.continue();
      });
      await editor.click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type("Saved on quit");
      // Typed, with no Enter and the field still focused.
      await page.getByRole("textbox", { name: "Note name" }).fill(typed);
      await sendHostEvent(page, "lifecycle:quit-requested");
      await expect.poll(() => quitReady.length).toBe(1);
      expect(quitReady).toEqual([{ files: [kept], note: "Draft\nSaved on quit" }]);
    });
  });
}

test("a save that never settles is given up after its bound and the page still quits", async ({ page, consoleLines }) => {
  await withOpenNote(page, async (folder, editor, quitReady) => {
    // The host takes the note's writes and never answers them.
    await page.route(/\/ipc\/write_note$/, () => {});
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("Never saved");
    await sendHostEvent(page, "lifecycle:quit-requested");
    await expect.poll(() => quitReady.length).toBe(1);
    expect(consoleLines.map((l) => l.text)).toContain(
      "[lifecycle] saving the open note took longer than 3000 ms; quitting without it",
    );
    expect(quitReady).toEqual([{ note: "Draft\n" }]);
  });
});

test("quitting in a synced channel leaves its record written and the open note saved", async ({ page }) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  const server = await startServe();
  try {
    const vault = standin.state.addVault({ organizationId: org.id, name: "Plans" });
    const { docId } = standin.state.addNote({ vaultId: vault.id, relPath: "Plan.md" });
    standin.docs.setText(docId, "Draft\n");
    await keepHostEventStreams(page);
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    const folder = path.join(server.home, "Acme", "Plans");
    const quitReady = [];
    await page.route(/\/ipc\/quit_ready$/, async (route) => {
      quitReady.push({
        record: JSON.parse(fs.readFileSync(path.join(folder, ".context/config.json"), "utf8")),
        note: fs.readFileSync(path.join(folder, "Plan.md"), "utf8"),
      });
      await route.continue();
    });
    const editor = await openNote(page, "Plan.md");
    await expect(editor).toContainText("Draft");
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("Saved on quit");
    await sendHostEvent(page, "lifecycle:quit-requested", null, 2);
    await expect.poll(() => quitReady.length).toBe(1);
    const [{ record, note }] = quitReady;
    expect(record).toMatchObject({ organizationId: org.id, serverVaultId: vault.id, pushed: [docId] });
    expect(note).toBe("Draft\nSaved on quit");
  } finally {
    await server.stop();
    await standin.stop();
  }
});

test("SIGTERM to the serve door straight after typing: the tab saves every key and the host ends with 0", async ({ page }) => {
  test.slow();
  for (let run = 1; run <= SIGTERM_RUNS; run++) {
    const server = await startServe();
    const folder = await channelOnPage(page, server, { [NOTE]: "Draft\n" });
    const editor = await openNote(page, NOTE);
    await editor.click();
    await page.keyboard.press("Control+End");
    const line = `Typed before the stop ${run}: the quick brown fox`;
    await page.keyboard.type(line, { delay: 30 });
    // The file is read as the host exits, before its home folder is cleared.
    const ended = new Promise((done) =>
      server.child.once("exit", (code) => done({ code, note: fs.readFileSync(path.join(folder, NOTE), "utf8") })),
    );
    server.child.kill("SIGTERM");
    expect(await ended, `run ${run}`).toEqual({ code: 0, note: `Draft\n${line}` });
  }
});

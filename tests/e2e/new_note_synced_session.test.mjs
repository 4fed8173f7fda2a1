// A note made from the keyboard in a synced channel opens before the server has registered it, and
// is renamed by its title meanwhile: once the channel has it, the text typed in it still reaches
// the server; its title keeps the keyboard, and the name typed so far at its caret, as the note
// opens again under the channel's sync or as the channel takes it in.
import fs from "node:fs";
import path from "node:path";
import { test, expect, hostLog } from "./fixtures.mjs";
import { filesNamed } from "./filesOnDisk.mjs";
import * as signIn from "./signInPage.mjs";

/**
 * A real host signed in beside a stand-in server, with the channel Plans (Home.md) downloaded and
 * in sync: `use` gets the stand-in, the channel's folder, the text the server holds at a path
 * (null: no note there), the paths of the server's notes and the host.
 */
async function withPlansInSync(page, consoleLines, use) {
  const { standin, org } = await signIn.standinWithAcme();
  await signIn.onHostBeside(standin, consoleLines, async (server) => {
    const { Plans: plans } = signIn.addChannelsWithNotes(standin, org, {
      Plans: { "Home.md": "# Home\n" },
    });
    await signIn.signInOnPage(page, server, standin);
    await signIn.downloadInSync(page, "Plans");
    const folder = path.dirname(filesNamed(server.home, "Home.md")[0]);
    const onServer = (relPath) => {
      const note = standin.state
        .notesOf(plans.id)
        .find((n) => n.relPath === relPath);
      return note === undefined ? null : standin.docs.text(note.docId);
    };
    const paths = () =>
      standin.state
        .notesOf(plans.id)
        .map((n) => n.relPath)
        .sort();
    await use(standin, folder, onServer, paths, server);
  });
}

/** Reloads the page and waits until its channel shows, its sync still starting. */
async function reloadToChannel(page) {
  await page.reload();
  await expect(
    page.locator(".sidebar-header .sidebar-channel-name"),
  ).toBeVisible({ timeout: 30_000 });
}

/**
 * Reloads the page with every request to the server slowed by `delayMs` for 5 s, so that the
 * channel's sync starts late, and makes a note with Ctrl+N once the channel shows; answers its
 * title, which has the keyboard.
 */
async function newNoteAfterSlowReload(page, standin, delayMs) {
  const slowUntil = Date.now() + 5_000;
  standin.faults.set("*", { delayMs, match: () => Date.now() < slowUntil });
  await reloadToChannel(page);
  await page.keyboard.press("Control+n");
  const title = page.getByRole("textbox", { name: "Note name" });
  await expect(title).toBeFocused({ timeout: 20_000 });
  return title;
}

/** Holds the server's registration of Untitled.md for `delayMs`; answers whether it was asked. */
function holdRegistration(standin, delayMs) {
  let registering = false;
  standin.faults.set("POST /api/notes", {
    delayMs,
    match: ({ body }) =>
      body?.relPath === "Untitled.md" && (registering = true),
  });
  return () => registering;
}

/** Marks the note's editor on the page; answers a check of whether it has left the page since. */
async function markEditor(page) {
  await page.evaluate(() => {
    window.markedEditor = document.querySelector(".editor-column .cm-editor");
  });
  return () => page.evaluate(() => !window.markedEditor.isConnected);
}

/** Waits until the note `name` holds `text` on disk and on the server; no Untitled.md is left on disk. */
async function expectNoteHolds(folder, onServer, name, text) {
  const file = path.join(folder, name);
  await expect
    .poll(() => fs.existsSync(file) && fs.readFileSync(file, "utf8"), {
      timeout: 15_000,
    })
    .toBe(text);
  await expect.poll(() => onServer(name), { timeout: 30_000 }).toBe(text);
  expect(fs.existsSync(path.join(folder, "Untitled.md"))).toBe(false);
}

test("a note made and named while its registration is slow sends the text typed in it", async ({
  page,
  consoleLines,
}) => {
  await withPlansInSync(
    page,
    consoleLines,
    async (standin, folder, onServer) => {
      // The page reloads and its channel's sync starts late: the note is made before it starts,
      // and named while the sync's registration of it, at its first name, waits for its answer.
      const registering = holdRegistration(standin, 6_000);
      await newNoteAfterSlowReload(page, standin, 2_000);
      await expect.poll(registering, { timeout: 20_000 }).toBe(true);
      await page.keyboard.type("Fresh\nwordone");
      await expect
        .poll(() => onServer("Fresh.md"), { timeout: 30_000 })
        .not.toBeNull();

      const content = page.locator(
        '.editor-column[data-path="Fresh.md"] .cm-content',
      );
      await content.click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type(" wordtwo");
      await expectNoteHolds(folder, onServer, "Fresh.md", "wordone wordtwo");
    },
  );
});

/** Opens Home.md, the channel in sync. */
async function openHome(page) {
  await page
    .locator(".sidebar")
    .getByText("Home", { exact: true })
    .first()
    .click();
  await expect(
    page.locator('.editor-column[data-path="Home.md"]'),
  ).toBeVisible();
}

for (const [when, lead, name] of [
  ["with its channel in sync", openHome, "Newone"],
  // The note is made and named while the reloaded page's sync is still starting.
  ["right after a reload", reloadToChannel, "Fresh"],
]) {
  test(`a new note named at once ${when} is on the server once, at its name, and asks nothing of the name it left`, ({
    page,
    consoleLines,
  }) =>
    withPlansInSync(
      page,
      consoleLines,
      async (_, folder, onServer, paths, server) => {
        await lead(page);
        await page.keyboard.press("Control+n");
        await page.keyboard.type(`${name}\nwordone`);
        await expectNoteHolds(folder, onServer, `${name}.md`, "wordone");
        await expect(page.locator(".sidebar-header .sync-chip")).toHaveText(
          "In sync",
          { timeout: 30_000 },
        );
        expect(paths()).toEqual([`${name}.md`, "Home.md"].sort());
        expect(fs.existsSync(path.join(folder, "Untitled.md"))).toBe(false);
        // The note's first editor met its first sync after the note had left Untitled.md.
        expect(hostLog(server.home)).not.toContain("[ERROR]");
        const lines = consoleLines.map((l) => l.text);
        expect(
          lines.filter((l) => l.includes("Couldn't read the note")),
        ).toEqual([]);
      },
    ));
}

test("a note made right after a reload keeps its title's keyboard, and the name typed so far, as the channel's sync starts under it", async ({
  page,
  consoleLines,
}) => {
  await withPlansInSync(
    page,
    consoleLines,
    async (standin, folder, onServer) => {
      // The reloaded page's sync starts late: the note is made and its name typed before it does.
      const title = await newNoteAfterSlowReload(page, standin, 1_000);
      await page.keyboard.type("Fre");
      // The note opens again in an editor of its own once the channel's sync has it.
      const firstEditorGone = await markEditor(page);
      await expect.poll(firstEditorGone, { timeout: 30_000 }).toBe(true);
      await expect(title).toBeFocused();
      await page.keyboard.type("sh\nwordone");
      await expectNoteHolds(folder, onServer, "Fresh.md", "wordone");
      expect(fs.existsSync(path.join(folder, "Fre.md"))).toBe(false);
    },
  );
});

test("a name typed slowly in a new note's title as the channel takes the note in stays in the title, at its caret, until Enter", async ({
  page,
  consoleLines,
}) => {
  await withPlansInSync(
    page,
    consoleLines,
    async (standin, folder, onServer) => {
      // The note opens unsynced, then again in a synced editor as its name is being typed.
      const registering = holdRegistration(standin, 4_000);
      const title = await newNoteAfterSlowReload(page, standin, 2_000);
      const firstEditorGone = await markEditor(page);
      // The name goes on before what is there, then one key each 150 ms, on until six keys after
      // the note's first editor left the page.
      await page.keyboard.type("Plan");
      await page.keyboard.press("Home");
      const letters = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz";
      let typed = "";
      let after = -1;
      for (const letter of letters) {
        await page.keyboard.press(letter);
        typed += letter;
        await page.waitForTimeout(150);
        if (after < 0 && registering() && (await firstEditorGone())) after = 0;
        if (after >= 0 && ++after > 6) break;
      }
      expect(
        after,
        "the note opened again as the name was typed",
      ).toBeGreaterThan(0);
      await expect(title).toBeFocused();
      typed += "Plan";
      await expect(title).toHaveValue(typed);
      await expect(page.locator(".editor-column .cm-line")).toHaveText([""]);
      const notes = fs.readdirSync(folder).filter((n) => n.endsWith(".md"));
      expect(notes.sort()).toEqual(["Home.md", "Untitled.md"]);
      expect(fs.readFileSync(path.join(folder, "Untitled.md"), "utf8")).toBe(
        "",
      );

      await page.keyboard.type("\nwordone");
      await expectNoteHolds(folder, onServer, `${typed}.md`, "wordone");
      expect(onServer("Untitled.md")).toBeNull();
    },
  );
});

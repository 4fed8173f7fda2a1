// Words typed for a note the person then goes on from at once, before it could take them (after a
// rename's Enter in its title, the rename still running; or after Ctrl+Tab opened it, Ctrl+Tab
// pressed again before it took the keyboard), go into that note, at its new name when renamed, at
// the cursor its tab kept when Ctrl+Tab opened it, on disk and for a synced channel on the
// server; the keys typed after go to the note that opens next, and no line says anything was not
// typed.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, treeItem, withNoteOnPage } from "./channelOnPage.mjs";
import { holdCommand } from "./pageObjects.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const NOTES = { "A.md": "a\n", "B.md": "b\n", "C.md": "c\n" };
const fileText = (folder, name) => {
  const file = path.join(folder, name);
  return fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null;
};

/** The channel the notes are in, with A.md open: `use` gets its folder and the server's text of a note (null when kept here). */
const channels = {
  kept: (page, consoleLines, use) =>
    withNoteOnPage(page, NOTES, "A.md", (folder) => use(folder, null)),
  synced: (page, consoleLines, use) =>
    withSyncedChannel(
      page,
      consoleLines,
      NOTES,
      "A.md",
      async (folder, listed, text) => {
        await openNote(page, "A.md");
        await use(folder, (relPath) => {
          const docId = [...listed()].find(([, at]) => at === relPath)?.[0];
          return docId === undefined ? null : text(docId);
        });
      },
    ),
};

/**
 * Holds the opening of A.md by Ctrl+Tab: what its editor waits for (its entry in the channel's
 * list, or in a synced channel its shared state).
 */
const holdA = (page, channel) =>
  channel === "synced"
    ? holdCommand(page, "load_yjs_state", "docId")
    : holdCommand(page, "get_note_meta", "A.md");

/**
 * What makes the keys typed next ("words") for a note that cannot take them yet, before the person
 * goes on at once with Ctrl+Tab: each answers the release of what it held back (which the test
 * awaits), the note the keys are for with its text then (`into`, at its name then) and the one
 * Ctrl+Tab opens (`opens`); `gone` is a name no note is at any more; `only` names the one channel
 * a case is for.
 */
const goingOn = {
  "after a title rename's Enter": {
    async type(page) {
      await openNote(page, "B.md");
      const title = page.getByRole("textbox", { name: "Note name" });
      await title.click();
      await page.keyboard.press("Control+a");
      await page.keyboard.type("Bee");
      // The rename lands only once the person has gone on to the other note.
      const release = await holdCommand(page, "rename_path", "Bee");
      await page.keyboard.press("Enter");
      return release;
    },
    into: ["Bee.md", "wordsb\n"],
    opens: ["A.md", "a\n"],
    gone: "B.md",
  },
  // Ctrl+Tab round from C opens A, then B; A's editor waits for its opening (see `holdA`).
  "after Ctrl+Tab while the note opens": {
    async type(page, channel) {
      await openNote(page, "B.md");
      await (await openNote(page, "C.md")).click();
      const release = await holdA(page, channel);
      await page.keyboard.press("Control+Tab");
      return release;
    },
    into: ["A.md", "wordsa\n"],
    opens: ["B.md", "b\n"],
  },
  // A was left with its cursor after its "a": the words go there, not at its start.
  "after Ctrl+Tab back to a note left mid-line": {
    async type(page, channel) {
      await page.locator(".editor-column .cm-content").first().click();
      await page.keyboard.press("Control+Home");
      await page.keyboard.press("End");
      await openNote(page, "B.md");
      await (await openNote(page, "C.md")).click();
      const release = await holdA(page, channel);
      await page.keyboard.press("Control+Tab");
      return release;
    },
    into: ["A.md", "awords\n"],
    opens: ["B.md", "b\n"],
  },
  // In a synced channel the open note changes to A only once the host answers what A is: the
  // second Ctrl+Tab goes on from A all the same, to B, which the answer, coming once B is open,
  // leaves open.
  "after Ctrl+Tab while the host is asked what the note is": {
    async type(page) {
      await openNote(page, "B.md");
      await (await openNote(page, "C.md")).click();
      const release = await holdCommand(page, "get_note_meta", "A.md");
      await page.keyboard.press("Control+Tab");
      return async () => {
        await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
          "data-path",
          "B.md",
        );
        const answered = page.waitForResponse(
          (answer) =>
            answer.url().endsWith("/ipc/get_note_meta") &&
            (answer.request().postData() ?? "").includes("A.md"),
        );
        release();
        await answered;
      };
    },
    into: ["A.md", "wordsa\n"],
    opens: ["B.md", "b\n"],
    only: "synced",
  },
};

for (const [when, { type, into, opens, gone, only }] of Object.entries(
  goingOn,
)) {
  for (const channel of only ? [only] : Object.keys(channels)) {
    test(`words typed ${when}, then Ctrl+Tab at once, go into the note they were typed for in a ${channel} channel`, async ({
      page,
      consoleLines,
    }) => {
      await channels[channel](
        page,
        consoleLines,
        async (folder, serverText) => {
          const release = await type(page, channel);
          await page.keyboard.type("words", { delay: 20 });
          await page.keyboard.press("Control+Tab");
          await page.keyboard.type("more", { delay: 20 });
          await release();
          await expect(
            page.locator(".editor-column[data-path]"),
          ).toHaveAttribute("data-path", opens[0]);
          await expect(
            page.locator(".editor-column .cm-content").first(),
          ).toBeFocused();
          await page.keyboard.press("Control+s");
          await expect
            .poll(() => fileText(folder, opens[0]))
            .toBe(`more${opens[1]}`);
          await expect.poll(() => fileText(folder, into[0])).toBe(into[1]);
          // Nothing asked for before takes the pane from it meanwhile.
          await expect(
            page.locator(".editor-column[data-path]"),
          ).toHaveAttribute("data-path", opens[0]);
          if (gone !== undefined) expect(fileText(folder, gone)).toBe(null);
          expect(fileText(folder, "C.md")).toBe(NOTES["C.md"]);
          if (serverText !== null)
            await expect.poll(() => serverText(into[0])).toBe(into[1]);
          // The note opened again shows them, once.
          const again = await openNote(page, into[0]);
          await expect(
            again.locator(".cm-line", {
              hasText: new RegExp(`^${into[1].trim()}$`),
            }),
          ).toHaveCount(1);
          await expect(
            page.getByText("wasn't typed", { exact: false }),
          ).toHaveCount(0);
        },
      );
    });
  }
}

// A new note named at once, and the person goes on to the tree before its editor is back at the
// name: the words are still the note's, and the keyboard stays on the row.
for (const channel of Object.keys(channels)) {
  test(`words typed after a new note's name, then a move to a tree row before it shows again, go into it in a ${channel} channel`, async ({
    page,
    consoleLines,
  }) => {
    await channels[channel](page, consoleLines, async (folder, serverText) => {
      await page.keyboard.press("Control+n");
      await page.keyboard.type("Bee");
      // The note's opening at its name waits until the person is on the row.
      const release = await holdCommand(page, "read_note", "Bee.md");
      await page.keyboard.press("Enter");
      await page.keyboard.type("words", { delay: 20 });
      await expect.poll(() => fileText(folder, "Bee.md")).not.toBe(null);
      const row = treeItem(page, "C.md");
      await row.focus();
      release();
      await expect.poll(() => fileText(folder, "Bee.md")).toBe("words");
      if (serverText !== null)
        await expect.poll(() => serverText("Bee.md")).toBe("words");
      await expect(row).toBeFocused();
      expect(fileText(folder, "Untitled.md")).toBe(null);
      expect(fileText(folder, "C.md")).toBe(NOTES["C.md"]);
      await expect(
        page.getByText("wasn't typed", { exact: false }),
      ).toHaveCount(0);
    });
  });
}

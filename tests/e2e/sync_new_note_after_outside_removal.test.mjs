// In a synced channel, a note deleted or renamed on disk by another program, and a new note made
// with Ctrl+N at once: the new note is sent to the server without waiting for the sync to judge
// the other note's removal (a note made here is no note renamed on disk), it shows with what is
// typed, and its text reaches the disk and the server beside what became of the other note.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { filesIn, treeItem } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const NOTES = { "Home.md": "# Home\n", "Beta.md": "# Beta\n\nsome words\n" };
// How long the judgement of the removal is held at most while the new note is sent: less than a
// note opened at a new file waits for that judgement, so that a note waiting for it is seen to.
const HOLD_MS = 2_000;

const removals = [
  ["deleted", (folder) => fs.rmSync(path.join(folder, "Beta.md")), []],
  [
    "renamed",
    (folder) =>
      fs.renameSync(
        path.join(folder, "Beta.md"),
        path.join(folder, "Moved.md"),
      ),
    [["Moved.md", NOTES["Beta.md"]]],
  ],
];

test.beforeEach(() => test.slow());

for (const [how, remove, left] of removals) {
  test(`a note made at once after another was ${how} on disk goes to the server before that is judged, and its text reaches disk and server`, ({
    page,
    consoleLines,
  }) =>
    withSyncedChannel(
      page,
      consoleLines,
      NOTES,
      "Home.md",
      async (folder, listed, textOf) => {
        const made = () => listed().size > Object.keys(NOTES).length;
        const betaId = [...listed().keys()].find(
          (id) => listed().get(id) === "Beta.md",
        );
        // The sync's judgement of the removal is held until the new note is on the server (at most
        // HOLD_MS): the note is sent first only if its registration does not wait for it.
        let sentFirst = null;
        await page.route(/\/ipc\/disk_delete_signature$/, async (route) => {
          if (sentFirst === null) {
            const until = Date.now() + HOLD_MS;
            while (!made() && Date.now() < until)
              await new Promise((resolve) => setTimeout(resolve, 50));
            sentFirst = made();
          }
          await route.continue();
        });

        remove(folder);
        await page.keyboard.press("Control+n");
        await expect(
          page.getByRole("textbox", { name: "Note name" }),
        ).toBeFocused();
        await page.keyboard.type("Fresh\n");
        await page.keyboard.type("fresh words");

        const column = page.locator(".editor-column[data-path]");
        await expect(column).toHaveAttribute("data-path", "Fresh.md", {
          timeout: 15_000,
        });
        await expect(page.locator(".editor-column .cm-content")).toContainText(
          "fresh words",
        );
        await expect(treeItem(page, "Fresh.md")).toBeVisible();

        const expected = [
          ["Fresh.md", "fresh words"],
          ["Home.md", NOTES["Home.md"]],
          ...left,
        ].sort();
        await expect
          .poll(() => filesIn(folder), { timeout: 15_000 })
          .toEqual(expected);
        const onServer = () =>
          [...listed()].map(([id, at]) => [at, textOf(id)]).sort();
        await expect.poll(onServer, { timeout: 30_000 }).toEqual(expected);
        expect(sentFirst).toBe(true);
        if (how === "renamed") expect(listed().get(betaId)).toBe("Moved.md");
        // A while later: no note came back or was made twice, nothing typed was set aside.
        await page.waitForTimeout(3_000);
        expect(filesIn(folder)).toEqual(expected);
        expect(onServer()).toEqual(expected);
        expect(
          consoleLines.filter((l) =>
            /were not typed|already has that path/.test(l.text),
          ),
        ).toEqual([]);
      },
    ));
}

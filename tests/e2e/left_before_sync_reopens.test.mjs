// A synced note reopened by Ctrl+R before the channel's sync is ready shows in an editor of its
// own while the sync starts under it. Left for another note before it opens anew with its live
// session, or its channel closed then and opened again, the note still catches up both ways: the
// words typed into that first editor reach the server, and a teammate's line that came down
// while the editor had it (or while the channel was closed) reaches its file, each once, as do
// the teammate's later edits.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { treeItem } from "./channelOnPage.mjs";
import { closeChannelFromMenu } from "./signInPage.mjs";
import {
  NOTES,
  reloadHomeAtStart,
  withHomeAndBeta,
} from "./reloadedSyncedNote.mjs";

const TYPED = "homeword ";
const TEAMMATE = "A line from a teammate.\n";
const LATER = "A later line from a teammate.\n";
const chipOf = (page) => page.locator(".sidebar-header .sync-chip");
const timesIn = (text, part) => text.split(part).length - 1;

/** Leaves the note for Beta.md. */
async function forBeta(page) {
  await treeItem(page, "Beta.md").click();
  await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
    "data-path",
    "Beta.md",
  );
}

/** Opens the channel closed from the account menu again from the start screen. */
const openPlansAgain = (page) =>
  page
    .getByRole("region", { name: "Your channels" })
    .getByRole("button", { name: /Plans · Acme/ })
    .click({ timeout: 20_000 });

/**
 * Reloads the page with Home.md open at its start while the server answers every call 2.5 s late,
 * types into the note's first editor and, once the channel is syncing, `leave`s the note before
 * it opens anew; `teammate` runs 3.5 s after the syncing began, before the leaving. The server
 * answers at once again before `comeBack` runs.
 */
async function leaveBeforeReopen(page, teammate, leave, comeBack) {
  const first = await reloadHomeAtStart(page, () =>
    page.route(/\/api\//, async (route) => {
      await new Promise((done) => setTimeout(done, 2500));
      await route.continue().catch(() => undefined);
    }),
  );
  await page.keyboard.type(TYPED, { delay: 20 });
  await expect(chipOf(page)).toHaveText(/^Syncing/, { timeout: 30_000 });
  await new Promise((done) => setTimeout(done, 3500));
  teammate();
  // The note is still in its first editor: it never opened with its live session.
  expect(await first.evaluate((content) => content.isConnected)).toBe(true);
  await leave(page);
  await page.unroute(/\/api\//);
  await comeBack?.(page);
}

for (const [how, what, fromTeammate, leave, comeBack] of [
  ["left", "the words typed in it reach the server", "", forBeta],
  [
    "left",
    "a teammate's line that came down meanwhile reaches its file",
    TEAMMATE,
    forBeta,
  ],
  [
    "whose channel is closed",
    "opened again, the words typed in it reach the server and a teammate's line its file",
    TEAMMATE,
    closeChannelFromMenu,
    openPlansAgain,
  ],
]) {
  test(`a synced note ${how} before it reopens after Ctrl+R catches up: ${what}`, ({
    page,
    consoleLines,
  }) =>
    withHomeAndBeta(
      { page, consoleLines },
      async ({ folder, home, serverText, teammateAppends }) => {
        await leaveBeforeReopen(
          page,
          () => teammateAppends(fromTeammate),
          leave,
          comeBack,
        );
        const file = () =>
          fs.readFileSync(path.join(folder, "Home.md"), "utf8");
        const wanted = `${TYPED}${NOTES["Home.md"]}${fromTeammate}`;
        await expect(chipOf(page)).toHaveText("In sync", { timeout: 30_000 });
        await expect.poll(file, { timeout: 20_000 }).toBe(wanted);
        await expect
          .poll(() => serverText(home), { timeout: 20_000 })
          .toBe(wanted);
        // The teammate's next edit of the note comes down as the channel's others do.
        teammateAppends(LATER);
        await expect.poll(file, { timeout: 20_000 }).toBe(`${wanted}${LATER}`);
        for (const part of [TYPED, fromTeammate, LATER].filter(Boolean))
          expect(timesIn(file(), part)).toBe(1);
        expect(await serverText(home)).toBe(`${wanted}${LATER}`);
      },
    ));
}

// Twelve notes made one after another from the keyboard, each typed into at once (Ctrl+N, a name,
// Enter, a body at a person's pace, no pause): every body is whole in its named file, and no
// stray "Untitled" note is left, in a synced channel on two computers and in a local channel.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { adaAndBoInPlans, channelFolder, withTeam } from "./teamComputers.mjs";
import { channelOnPage, filesIn } from "./channelOnPage.mjs";

const COUNT = 12;
const name = (i) => `Note ${i}`;
const body = (i) => `body text ${i}`;

/** Makes the notes on `page` as a person would, keys 50 ms apart and no wait between notes. */
async function makeNotesInARow(page) {
  for (let i = 1; i <= COUNT; i++) {
    await page.keyboard.press("Control+n");
    await page.keyboard.type(`${name(i)}\n${body(i)}`, { delay: 50 });
  }
}

/** The channel's files as they should be once everything settles: `extra` and the new notes. */
function expectedFiles(extra) {
  const files = { ...extra };
  for (let i = 1; i <= COUNT; i++) files[`${name(i)}.md`] = body(i);
  return Object.entries(files).sort(([a], [b]) => (a < b ? -1 : 1));
}

const noteFiles = (folder) =>
  filesIn(folder).filter(([at]) => at.endsWith(".md"));

test("twelve notes made and typed into at once in a synced channel are whole on both computers", async ({
  browser,
}) => {
  test.setTimeout(240_000);
  await withTeam(browser, async (standin, join, hostOf) => {
    const start = { "Home.md": "# Home\n" };
    const { ada, bo, vault } = adaAndBoInPlans(standin, start);
    const adaPage = await join(ada, "Plans", "Acme");
    const boPage = await join(bo, "Plans", "Acme");
    await makeNotesInARow(adaPage);

    const want = expectedFiles(start);
    const folders = [adaPage, boPage].map((page) =>
      channelFolder(hostOf(page).home, "Home.md"),
    );
    const onServer = () =>
      standin.state
        .notesOf(vault.id)
        .map((n) => [n.relPath, standin.docs.text(n.docId)])
        .sort(([a], [b]) => (a < b ? -1 : 1));
    const everywhere = () => ({
      ada: noteFiles(folders[0]),
      bo: noteFiles(folders[1]),
      server: onServer(),
    });
    await expect
      .poll(everywhere, { timeout: 60_000 })
      .toEqual({ ada: want, bo: want, server: want });
    await expect(adaPage.getByText(/wasn't typed/)).toHaveCount(0);
  });
});

test("twelve notes made and typed into at once in a local channel are whole", async ({
  page,
}) => {
  test.setTimeout(120_000);
  const server = await startServe();
  try {
    const start = { "Home.md": "# Home\n" };
    const folder = await channelOnPage(page, server, start);
    await makeNotesInARow(page);
    await expect
      .poll(() => noteFiles(folder), { timeout: 30_000 })
      .toEqual(expectedFiles(start));
    await expect(page.getByText(/wasn't typed/)).toHaveCount(0);
    expect(fs.existsSync(path.join(folder, "Untitled.md"))).toBe(false);
  } finally {
    await server.stop();
  }
});

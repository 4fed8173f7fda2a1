// The open note's file deleted on disk by another program while the person types (a branch switch,
// a script): its writes no longer make the file, so what was typed, before and after the banner,
// is kept as a copy in the channel's trash, and a line says where. In a synced channel the delete's
// own copy holds what was typed. A quit keeps it before the page lets the host go.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, withChannelOnPage } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";
import { keepHostEventStreams, sendHostEvent } from "./hostEvents.mjs";

const NOTES = {
  "Projects/Plan.md": "# Plan\n\nfirst line\n",
  "Other.md": "# Other\n",
};

/** Every note file under `folder`, `.context` included, with its text. */
function allText(folder) {
  const out = [];
  const walk = (at) => {
    for (const entry of fs.readdirSync(at, { withFileTypes: true })) {
      const p = path.join(at, entry.name);
      if (entry.isDirectory()) walk(p);
      else if (entry.isFile() && /\.(md|txt)$/.test(entry.name))
        out.push([path.relative(folder, p), fs.readFileSync(p, "utf8")]);
    }
  };
  walk(folder);
  return out;
}

const holding = (folder, words) =>
  allText(folder)
    .filter(([, text]) => text.includes(words))
    .map(([at]) => at);

/** Types "saved " into the open Projects/Plan.md until its file holds it, then "lastwords" as another program deletes the file. */
async function typeAsFileIsDeleted(page, folder) {
  await openNote(page, "Projects/Plan.md");
  await page.locator(".editor-column .cm-content").first().click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("saved ", { delay: 20 });
  await expect.poll(() => fs.readFileSync(path.join(folder, "Projects/Plan.md"), "utf8")).toContain("saved ");
  await page.keyboard.type("lastwords");
  fs.rmSync(path.join(folder, "Projects/Plan.md"));
}

test("keys typed as the open note's file is deleted on disk are kept in the trash", async ({ page }) => {
  await withChannelOnPage(page, NOTES, async (folder) => {
    await typeAsFileIsDeleted(page, folder);
    await expect(page.locator(".note-removed-banner")).toBeVisible({
      timeout: 15_000,
    });
    await page.keyboard.type(" afterwards");
    await expect.poll(() => holding(folder, "lastwords"), { timeout: 20_000 }).toHaveLength(1);
    const [copy] = holding(folder, "lastwords");
    expect(copy.split(path.sep).slice(0, 2)).toEqual([".context", "trash"]);
    await expect(
      page.getByText(/Plan\.md was deleted on disk; what you typed is kept at \.context\/trash\//),
    ).toBeVisible();
    // The deletion stands: the file is not made again.
    expect(fs.existsSync(path.join(folder, "Projects/Plan.md"))).toBe(false);

    // Keys typed after the banner reach a copy too, at the latest when the note is closed.
    await page.keyboard.type(" andmore");
    await page.locator(".note-removed-banner").getByRole("button", { name: "Close note" }).click();
    await expect.poll(() => holding(folder, "andmore"), { timeout: 20_000 }).toHaveLength(1);
    const [last] = holding(folder, "andmore");
    expect(fs.readFileSync(path.join(folder, last), "utf8")).toContain("saved lastwords afterwards andmore");
    // One copy for the opening, written again in place: the first one was it.
    expect(last).toBe(copy);
    expect(holding(folder, "lastwords")).toEqual([copy]);
    expect(fs.existsSync(path.join(folder, "Projects/Plan.md"))).toBe(false);
  });
});

test("a quit right after the open note's file is deleted keeps what was typed before the page quits", async ({
  page,
}) => {
  await keepHostEventStreams(page);
  await withChannelOnPage(page, NOTES, async (folder) => {
    const atQuit = [];
    await page.route(/\/ipc\/quit_ready$/, async (route) => {
      atQuit.push(holding(folder, "saved lastwords"));
      await route.continue();
    });
    await typeAsFileIsDeleted(page, folder);
    await expect(page.locator(".note-removed-banner")).toBeVisible({ timeout: 15_000 });
    await sendHostEvent(page, "lifecycle:quit-requested");
    await expect.poll(() => atQuit.length).toBe(1);
    expect(atQuit[0]).toHaveLength(1);
    expect(fs.existsSync(path.join(folder, "Projects/Plan.md"))).toBe(false);
  });
});

const inTrash = (at) => at.split(path.sep).slice(0, 2).join("/") === ".context/trash";

test("in a synced channel, the trash keeps the keys typed as the file was deleted and those typed after", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  await withSyncedChannel(page, consoleLines, NOTES, "Other.md", async (folder, listed) => {
    await typeAsFileIsDeleted(page, folder);
    await expect.poll(() => [...listed().values()], { timeout: 30_000 }).toEqual(["Other.md"]);
    await expect.poll(() => holding(folder, "saved lastwords").length, { timeout: 20_000 }).toBeGreaterThan(0);
    expect(holding(folder, "saved lastwords").every(inTrash)).toBe(true);
    expect(fs.existsSync(path.join(folder, "Projects/Plan.md"))).toBe(false);

    // The note stays open under the banner: what is typed after its delete for everyone is kept too.
    const banner = page.locator(".note-removed-banner");
    await expect(banner).toContainText("removed for the team");
    await page.keyboard.type(" afterdelete");
    await banner.getByRole("button", { name: "Close note" }).click();
    await expect.poll(() => holding(folder, "afterdelete"), { timeout: 20_000 }).toHaveLength(1);
    const [kept] = holding(folder, "afterdelete");
    expect(inTrash(kept)).toBe(true);
    expect(fs.readFileSync(path.join(folder, kept), "utf8")).toContain("saved lastwords afterdelete");
    await expect(page.getByText(/Plan\.md was deleted on disk; what you typed is kept at \.context\/trash\//)).toBeVisible();
    expect(fs.existsSync(path.join(folder, "Projects/Plan.md"))).toBe(false);
    expect([...listed().values()]).toEqual(["Other.md"]);
  });
});

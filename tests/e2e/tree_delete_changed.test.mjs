// A synced note deleted from the file tree while a teammate's edit of it is on the server but not
// yet on this computer, on the shipped page over a real host and the stand-in: the server keeps
// it, so nothing is deleted for anyone; the dialog says why, the note stays on disk and takes the
// edit once it arrives, and deleting it again then deletes it for everyone. A folder holding such
// a note stays with it, and its other notes are deleted.
import fs from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures.mjs";
import { filesNamed } from "./filesOnDisk.mjs";
import { treeItem } from "./channelOnPage.mjs";
import { withPlansNote } from "./signInPage.mjs";
import { deliverWithheld, editWithheld, planOnPage } from "./withheldEdit.mjs";

const FIRST = "# Plan\n\nfirst\n";
const EDITED = "# Plan\n\nfirst\n\nfrom a teammate\n";

/** Opens the delete dialog of a tree row with the Delete key and confirms it by keyboard. */
async function deleteFromTree(
  page,
  row,
  title = 'Delete "Plan" for everyone?',
) {
  await row.focus();
  await page.keyboard.press("Delete");
  const dialog = page.getByRole("dialog", { name: title });
  await expect(dialog).toBeVisible();
  await expect(dialog.getByRole("button", { name: "Cancel" })).toBeFocused();
  await page.keyboard.press("Tab");
  await expect(
    dialog.getByRole("button", { name: /^Delete( folder)?$/ }),
  ).toBeFocused();
  await page.keyboard.press("Enter");
  return dialog;
}

test("a note deleted from the tree that a teammate changed meanwhile is kept, takes the edit, and deletes the second time", async ({
  page,
}) => {
  await withPlansNote(async (channel) => {
    const { standin, docId } = channel;
    const { file: onDisk, vaultId } = await planOnPage(page, channel, FIRST);
    editWithheld(standin, vaultId, docId, EDITED);

    const dialog = await deleteFromTree(page, treeItem(page, "Plan.md"));
    await expect(dialog.getByRole("alert")).toHaveText(
      "Couldn't delete it: it was changed in the channel meanwhile, so it was kept for everyone. Delete again if you still mean to.",
      { timeout: 30_000 },
    );
    await page.screenshot({ path: test.info().outputPath("kept.png") });
    await page.keyboard.press("Escape");
    await expect(dialog).toBeHidden();
    // Nothing left anyone: the note is on the server as the teammate left it, and here on disk.
    expect(standin.state.notes.get(docId)?.relPath).toBe("Plan.md");
    expect(standin.docs.text(docId)).toBe(EDITED);
    expect(fs.readFileSync(onDisk, "utf8")).toBe(FIRST);
    await expect(treeItem(page, "Plan.md")).toBeVisible();

    // The edit arrives, and a second delete, now expecting the teammate's text, goes through.
    deliverWithheld(standin, vaultId, docId);
    await expect
      .poll(() => fs.readFileSync(onDisk, "utf8"), { timeout: 30_000 })
      .toBe(EDITED);
    const again = await deleteFromTree(page, treeItem(page, "Plan.md"));
    await expect(again).toBeHidden({ timeout: 30_000 });
    await expect(treeItem(page, "Plan.md")).toHaveCount(0);
    expect(fs.existsSync(onDisk)).toBe(false);
    await expect
      .poll(() => standin.state.notes.has(docId), { timeout: 30_000 })
      .toBe(false);
    // Each delete kept what this computer had then in the channel's trash.
    const trash = path.join(path.dirname(onDisk), ".context", "trash");
    const copies = filesNamed(trash, "Plan.md").map((c) =>
      fs.readFileSync(c, "utf8"),
    );
    expect(copies.sort()).toEqual([EDITED, FIRST].sort());
  });
});

test("a folder deleted from the tree keeps, with itself, the note a teammate changed meanwhile and deletes its other notes", async ({
  page,
}) => {
  await withPlansNote(async (channel) => {
    const { standin } = channel;
    const { file, vaultId } = await planOnPage(page, channel, FIRST);
    const folder = path.dirname(file);
    const trip = {
      "Trip/route.md": "# Route\n\nnorth\n",
      "Trip/list.md": "# List\n\ntent\n",
    };
    fs.mkdirSync(path.join(folder, "Trip"));
    for (const [rel, text] of Object.entries(trip))
      fs.writeFileSync(path.join(folder, rel), text);
    const noteAt = (rel) =>
      [...standin.state.notes.values()].find((n) => n.relPath === rel);
    const onServer = () =>
      Object.entries(trip).every(
        ([rel, text]) =>
          noteAt(rel) && standin.docs.text(noteAt(rel).docId) === text,
      );
    await expect.poll(onServer, { timeout: 30_000 }).toBe(true);
    const routeId = noteAt("Trip/route.md").docId;
    const listId = noteAt("Trip/list.md").docId;
    const edited = "# Route\n\nnorth\n\nthen east, from a teammate\n";
    editWithheld(standin, vaultId, routeId, edited);

    const dialog = await deleteFromTree(
      page,
      treeItem(page, "Trip"),
      'Delete folder "Trip" and everything in it?',
    );
    await expect(dialog.getByRole("alert")).toHaveText(
      "Couldn't delete it: 1 note in it was changed in the channel meanwhile, so it and the folder were kept: Trip/route.md. Its other notes were deleted for everyone. Delete again if you still mean to.",
      { timeout: 30_000 },
    );
    await page.screenshot({ path: test.info().outputPath("folder-kept.png") });
    await page.keyboard.press("Escape");
    await expect(dialog).toBeHidden();
    // The changed note is in its folder, here and on the server; the other note left both.
    expect(fs.readFileSync(path.join(folder, "Trip/route.md"), "utf8")).toBe(
      trip["Trip/route.md"],
    );
    expect(fs.existsSync(path.join(folder, "Trip/list.md"))).toBe(false);
    expect(standin.state.notes.get(routeId)?.relPath).toBe("Trip/route.md");
    expect(standin.docs.text(routeId)).toBe(edited);
    expect(standin.state.notes.has(listId)).toBe(false);
    expect(standin.state.foldersOf(vaultId).map((f) => f.path)).toContain(
      "Trip",
    );
    await expect(treeItem(page, "Trip/list.md")).toHaveCount(0, {
      timeout: 30_000,
    });
    await expect(treeItem(page, "Trip")).toBeVisible();
    const trash = path.join(folder, ".context", "trash");
    expect(
      filesNamed(trash, "list.md").map((c) => fs.readFileSync(c, "utf8")),
    ).toEqual([trip["Trip/list.md"]]);

    deliverWithheld(standin, vaultId, routeId);
    await expect
      .poll(() => fs.readFileSync(path.join(folder, "Trip/route.md"), "utf8"), {
        timeout: 30_000,
      })
      .toBe(edited);
  });
});

test("the open synced note deleted from the tree right after typing, its keys not yet on the server, is deleted for everyone with every key in its copy", async ({
  page,
}) => {
  await withPlansNote(async (channel) => {
    const { standin, docId } = channel;
    const { file: onDisk } = await planOnPage(page, channel, FIRST);
    await treeItem(page, "Plan.md").focus();
    await page.keyboard.press("Enter");
    const editor = page.locator(
      '.editor-column[data-path="Plan.md"] .cm-content',
    );
    await expect(editor).toBeFocused();
    await page.keyboard.press("Control+End");
    // The keys do not reach the server: its note socket closes on every write.
    standin.faults.set("WS /sync:update", { close: 4000 });
    await page.keyboard.insertText("the last keys");
    const dialog = await deleteFromTree(page, treeItem(page, "Plan.md"));
    await expect(dialog).toBeHidden({ timeout: 30_000 });
    await expect
      .poll(() => standin.state.notes.has(docId), { timeout: 30_000 })
      .toBe(false);
    expect(fs.existsSync(onDisk)).toBe(false);
    const trash = path.join(path.dirname(onDisk), ".context", "trash");
    expect(
      filesNamed(trash, "Plan.md").map((c) => fs.readFileSync(c, "utf8")),
    ).toEqual([`${FIRST}the last keys`]);
  });
});

test("a folder made here whose name differs from a synced folder's only in letter case, deleted from the tree, deletes only itself and what is in it", async ({
  page,
}) => {
  await withPlansNote(async (channel) => {
    const { standin } = channel;
    const { file, vaultId } = await planOnPage(page, channel, FIRST);
    const folder = path.dirname(file);
    const noteAt = (rel) => [...standin.state.notes.values()].find((n) => n.relPath === rel);
    const serverFolders = () => standin.state.foldersOf(vaultId).map((f) => `${f.path} ${f.id}`);
    fs.mkdirSync(path.join(folder, "Trip"));
    fs.writeFileSync(path.join(folder, "Trip/route.md"), "# Route\n");
    await expect.poll(() => noteAt("Trip/route.md") !== undefined, { timeout: 30_000 }).toBe(true);
    const route = noteAt("Trip/route.md").docId;
    // On this disk, which tells the names apart, trip/ is a folder of its own beside Trip/.
    fs.mkdirSync(path.join(folder, "trip"));
    fs.writeFileSync(path.join(folder, "trip/mine.md"), "# Mine\n");
    await expect.poll(() => noteAt("trip/mine.md") !== undefined, { timeout: 30_000 }).toBe(true);
    const mine = noteAt("trip/mine.md").docId;
    const synced = serverFolders().find((f) => f.startsWith("Trip "));

    const dialog = await deleteFromTree(page, treeItem(page, "trip"), 'Delete folder "trip" and everything in it?');
    await expect(dialog).toBeHidden({ timeout: 30_000 });
    await expect(treeItem(page, "trip")).toHaveCount(0);
    expect(fs.existsSync(path.join(folder, "trip"))).toBe(false);
    await expect.poll(() => standin.state.notes.has(mine), { timeout: 30_000 }).toBe(false);
    // The synced folder and its note are where they were, for everyone.
    expect(serverFolders()).toContain(synced);
    expect(standin.state.notes.get(route)?.relPath).toBe("Trip/route.md");
    expect(standin.docs.text(route)).toBe("# Route\n");
    expect(fs.readFileSync(path.join(folder, "Trip/route.md"), "utf8")).toBe("# Route\n");
    await expect(treeItem(page, "Trip")).toBeVisible();
  });
});

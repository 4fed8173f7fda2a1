// The shell's regions over a real channel: the file tree makes, renames, moves and deletes notes and
// folders on disk (a deleted note's text kept in the channel's trash), shows an outside change
// without a reload, the live region announces going offline, and the shell passes an axe check.
// Signed in to the sync server stand-in, the rail's add menu joins workspaces by invitation.
import {
  test,
  checkInBothThemes,
  expect,
  keepSecretsInTheTest,
  openTestPage,
  startTestPagesServe,
} from "./fixtures.mjs";
import {
  chooseFromMenu,
  localChannel,
  showChannel,
  withChannelOnPage,
} from "./channelOnPage.mjs";
import {
  downloadFromPicker,
  onHostBeside,
  signInOnPage,
  standinWithAcme,
} from "./signInPage.mjs";
import { startServe } from "../host/support.mjs";
import AxeBuilder from "../../frontend/node_modules/@axe-core/playwright/dist/index.mjs";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startStandin } from "../standin/server.mjs";

const row = (page, treePath) =>
  page.locator(`.tree-row[data-tree-path="${treePath}"]`);
const trashed = (folder) =>
  fs.existsSync(path.join(folder, ".context/trash"))
    ? fs
        .readdirSync(path.join(folder, ".context/trash"), { recursive: true })
        .map(String)
    : [];

test("the tree makes, renames and moves notes and folders on disk", async ({
  page,
}) => {
  const notes = { "Plan.md": "# Plan\n", "Ideas/Seed.md": "seed text\n" };
  await withChannelOnPage(page, notes, async (folder) => {
    await expect(row(page, "Plan.md")).toBeVisible();

    // A new folder is made and offered for renaming: typing a name renames it on disk.
    await page.getByRole("button", { name: "New folder" }).click();
    const rename = page.getByRole("textbox", { name: "Rename New Folder" });
    await expect(rename).toBeFocused();
    await rename.fill("Archive");
    await rename.press("Enter");
    await expect(row(page, "Archive")).toBeVisible();
    expect(fs.statSync(path.join(folder, "Archive")).isDirectory()).toBe(true);
    expect(fs.existsSync(path.join(folder, "New Folder"))).toBe(false);

    // Rename from the keyboard keeps the extension.
    // (A click would open the note and give the editor the keys.)
    await row(page, "Plan.md").focus();
    await row(page, "Plan.md").press("F2");
    await page.getByRole("textbox", { name: "Rename Plan" }).fill("Roadmap");
    await page.getByRole("textbox", { name: "Rename Plan" }).press("Enter");
    await expect(row(page, "Roadmap.md")).toBeVisible();
    expect(fs.readFileSync(path.join(folder, "Roadmap.md"), "utf8")).toBe(
      "# Plan\n",
    );

    // Dragging the note into the folder moves it on disk.
    const from = await row(page, "Roadmap.md").boundingBox();
    const to = await row(page, "Archive").boundingBox();
    await page.mouse.move(from.x + 40, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 40, from.y + from.height / 2 + 8);
    await page.mouse.move(to.x + 40, to.y + to.height / 2, { steps: 4 });
    await expect(row(page, "Archive")).toHaveClass(/drop-target/);
    await page.mouse.up();
    await expect
      .poll(() => fs.existsSync(path.join(folder, "Archive/Roadmap.md")))
      .toBe(true);
    expect(fs.existsSync(path.join(folder, "Roadmap.md"))).toBe(false);

    // The first click after the drop is the person's own: it opens the folder clicked, then the note.
    await row(page, "Ideas").click();
    await expect(row(page, "Ideas/Seed.md")).toBeVisible();
    await row(page, "Ideas/Seed.md").click();
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Ideas/Seed.md",
    );
  });
});

test("a folder's menu, reached by the keyboard, makes a new note inside it", async ({
  page,
}) => {
  await withChannelOnPage(
    page,
    { "Ideas/Seed.md": "seed text\n" },
    async (folder) => {
      // A new note inside the folder, from the folder's context menu, reached by the keyboard.
      await row(page, "Ideas").focus();
      await row(page, "Ideas").press("Shift+F10");
      const menu = page.getByRole("menu", { name: "Actions for Ideas" });
      await expect(
        menu.getByRole("menuitem", { name: "New note" }),
      ).toBeFocused();
      await page.keyboard.press("Enter");
      await expect
        .poll(() => fs.existsSync(path.join(folder, "Ideas/Untitled.md")))
        .toBe(true);
      // Making the note opened its folder, to show the new note.
      await expect(row(page, "Ideas/Untitled.md")).toBeVisible();
    },
  );
});

test("deleting a note or a folder keeps its text in the channel's trash, the confirmation saying so", async ({
  page,
}) => {
  const notes = {
    "Ideas/Seed.md": "seed text\n",
    "Archive/Roadmap.md": "# Plan\n",
  };
  await withChannelOnPage(page, notes, async (folder) => {
    await row(page, "Ideas").click();

    // Deleting a note keeps its text in the trash first; the confirmation says so.
    await chooseFromMenu(page, row(page, "Ideas/Seed.md"), "Delete…");
    const dialog = page.getByRole("dialog", {
      name: 'Delete "Seed" for everyone?',
    });
    await expect(dialog).toContainText(
      "A copy of its text is kept in the channel's trash.",
    );
    await dialog.getByRole("button", { name: "Delete" }).click();
    await expect(row(page, "Ideas/Seed.md")).toHaveCount(0);
    expect(fs.existsSync(path.join(folder, "Ideas/Seed.md"))).toBe(false);
    const copy = trashed(folder).find((p) =>
      p.endsWith(path.join("Ideas", "Seed.md")),
    );
    expect(copy, "no copy of the deleted note in the trash").toBeTruthy();
    expect(
      fs.readFileSync(path.join(folder, ".context/trash", copy), "utf8"),
    ).toBe("seed text\n");

    // A folder's delete counts what it holds.
    await chooseFromMenu(page, row(page, "Archive"), "Delete…");
    const folderDialog = page.getByRole("dialog", {
      name: 'Delete folder "Archive" and everything in it?',
    });
    await expect(folderDialog).toContainText(
      "It holds 1 note, 0 pictures and other files and 0 subfolders.",
    );
    await folderDialog.getByRole("button", { name: "Delete folder" }).click();
    await expect(row(page, "Archive")).toHaveCount(0);
    expect(fs.existsSync(path.join(folder, "Archive"))).toBe(false);
    expect(
      trashed(folder).some((p) =>
        p.endsWith(path.join("Archive", "Roadmap.md")),
      ),
    ).toBe(true);
  });
});

test("deleting a folder of many notes tells how far the trash copies have come, and keeps each one", async ({
  page,
}) => {
  const notes = {};
  for (let i = 0; i < 300; i++) notes[`Bulk/Note ${i}.md`] = `note ${i}\n`;
  await withChannelOnPage(page, notes, async (folder) => {
    await chooseFromMenu(page, row(page, "Bulk"), "Delete…");
    const dialog = page.getByRole("dialog", { name: 'Delete folder "Bulk" and everything in it?' });
    await expect(dialog).toContainText("It holds 300 notes");
    // Every status line the dialog shows while it works.
    await page.evaluate(() => {
      window.__statusLines = [];
      new MutationObserver(() => {
        for (const line of document.querySelectorAll('[role="status"]')) window.__statusLines.push(line.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await dialog.getByRole("button", { name: "Delete folder" }).click();
    await expect(row(page, "Bulk")).toHaveCount(0);
    expect(fs.existsSync(path.join(folder, "Bulk"))).toBe(false);
    const copies = trashed(folder).filter((p) => p.includes(path.join("Bulk", "Note ")));
    expect(copies.length).toBe(300);
    const lines = await page.evaluate(() => window.__statusLines);
    const counts = lines
      .map((l) => /Keeping a copy of each note in the trash… (\d+) of 300/.exec(l)?.[1])
      .filter((n) => n !== undefined)
      .map(Number);
    expect(counts.length, lines.join("\n")).toBeGreaterThan(0);
    expect(counts.every((n, i) => i === 0 || n >= counts[i - 1])).toBe(true);
  });
});

test("a folder's delete under way cannot be cancelled, and a failure at its end shows in the dialog", async ({
  page,
}) => {
  const notes = {};
  for (let i = 0; i < 40; i++) notes[`Bulk/Note ${i}.md`] = `note ${i}\n`;
  await withChannelOnPage(page, notes, async (folder) => {
    // After the first eight copies, the rest wait until the person has tried to cancel.
    let copies = 0;
    let release;
    const tried = new Promise((done) => (release = done));
    await page.route(/\/ipc\/write_trash_copy$/, async (route) => {
      if (++copies > 8) await tried;
      await route.continue();
    });
    await page.route(/\/ipc\/delete_path$/, (route) =>
      route.fulfill({ status: 400, contentType: "text/plain", body: "the disk refused it" }),
    );
    await chooseFromMenu(page, row(page, "Bulk"), "Delete…");
    const dialog = page.getByRole("dialog", { name: 'Delete folder "Bulk" and everything in it?' });
    await expect(dialog).toContainText("It holds 40 notes");
    await dialog.getByRole("button", { name: "Delete folder" }).click();
    await expect(dialog).toContainText(/Keeping a copy of each note in the trash… \d+ of 40/);
    await page.keyboard.press("Escape");
    const cancel = dialog.getByRole("button", { name: "Cancel" });
    await expect(cancel).toBeDisabled();
    // Shown disabled, it does nothing when pressed.
    await cancel.click({ force: true });
    await expect(dialog).toBeVisible();
    await expect(dialog).toContainText(/Keeping a copy of each note in the trash… \d+ of 40/);
    release();
    await expect(dialog.getByRole("alert")).toContainText("Couldn't delete it: the disk refused it", {
      timeout: 30_000,
    });
    expect(fs.existsSync(path.join(folder, "Bulk", "Note 0.md"))).toBe(true);
    // Once it has ended, Cancel closes the dialog.
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await expect(dialog).toHaveCount(0);
    await expect(row(page, "Bulk")).toBeVisible();
  });
});

test("the open note deleted from the tree right after typing keeps every key in its trash copy", async ({
  page,
}) => {
  const notes = { "Seed.md": "seed text\n", "Other.md": "other\n" };
  await withChannelOnPage(page, notes, async (folder) => {
    await row(page, "Seed.md").focus();
    await page.keyboard.press("Enter");
    const editor = page.locator(
      '.editor-column[data-path="Seed.md"] .cm-content',
    );
    await expect(editor).toBeFocused();
    await page.keyboard.press("Control+End");
    // The note's saves wait (a slow disk) until a second after the delete is confirmed.
    let release = () => {};
    const slowDisk = new Promise((done) => (release = done));
    await page.route(/\/ipc\/write_note$/, async (route) => {
      await slowDisk;
      await route.continue();
    });
    await page.keyboard.insertText("the last keys");
    await row(page, "Seed.md").focus();
    await page.keyboard.press("Delete");
    await page
      .getByRole("dialog", { name: 'Delete "Seed" for everyone?' })
      .getByRole("button", { name: "Delete" })
      .click();
    setTimeout(release, 1000);
    await expect(row(page, "Seed.md")).toHaveCount(0);
    expect(fs.existsSync(path.join(folder, "Seed.md"))).toBe(false);
    const copy = trashed(folder).find((p) => p.endsWith("Seed.md"));
    expect(copy, "no copy of the deleted note in the trash").toBeTruthy();
    expect(
      fs.readFileSync(path.join(folder, ".context/trash", copy), "utf8"),
    ).toBe("seed text\nthe last keys");
  });
});

test("Enter on a note in the tree opens it with the editor taking focus", async ({
  page,
}) => {
  const notes = { "First.md": "one\n", "Second.md": "two\n" };
  await withChannelOnPage(page, notes, async (folder) => {
    await row(page, "Second.md").focus();
    await page.keyboard.press("Enter");
    const editor = page.locator(
      '.editor-column[data-path="Second.md"] .cm-content',
    );
    await expect(editor).toBeFocused();
    // Typing goes into the note at once, without a click or a Tab.
    await page.keyboard.type("typed ");
    await expect
      .poll(() => fs.readFileSync(path.join(folder, "Second.md"), "utf8"))
      .toContain("typed");
  });
});

test("a folder dragged onto another moves inside it on disk, and removing a workspace channel asks first", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    const shelves = standin.state.addVault({
      organizationId: org.id,
      name: "Shelves",
    });
    standin.state.addVault({
      organizationId: org.id,
      name: "A channel with a rather long name",
    });
    for (const [relPath, text] of [
      ["Inbox/Todo.md", "todo\n"],
      ["Archive/Old.md", "old\n"],
    ])
      standin.docs.setText(
        standin.state.addNote({ vaultId: shelves.id, relPath }).docId,
        text,
      );
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Shelves");
    const folder = path.join(server.home, "Acme", "Shelves");
    await expect(row(page, "Archive")).toBeVisible({ timeout: 30_000 });
    await expect
      .poll(() => fs.existsSync(path.join(folder, "Inbox/Todo.md")))
      .toBe(true);

    const from = await row(page, "Inbox").boundingBox();
    const to = await row(page, "Archive").boundingBox();
    await page.mouse.move(from.x + 40, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 40, from.y + from.height / 2 + 8);
    await page.mouse.move(to.x + 40, to.y + to.height / 2, { steps: 4 });
    await expect(row(page, "Archive")).toHaveClass(/drop-target/);
    await page.mouse.up();
    await expect
      .poll(() => fs.existsSync(path.join(folder, "Archive/Inbox/Todo.md")))
      .toBe(true);
    expect(fs.existsSync(path.join(folder, "Inbox"))).toBe(false);
    await expect(row(page, "Inbox")).toHaveCount(0);

    // The channel column with names: each name stays on one line (the two channels' and the
    // new-channel tile's).
    await page.getByRole("button", { name: "Show channel names" }).click();
    await expect(page.locator(".vault-col-name")).toHaveCount(3);
    for (const name of await page.locator(".vault-col-name").all()) {
      const box = await name.boundingBox();
      const line = await name.evaluate(
        (el) => parseFloat(getComputedStyle(el).lineHeight) || 20,
      );
      expect(box.height).toBeLessThanOrEqual(line * 1.2);
    }

    // The channel listed in the workspace: its tile's menu asks before removing it from here.
    const tile = page.locator(`.vault-col-tile[data-vault-id="${shelves.id}"]`);
    await chooseFromMenu(page, tile, "Remove from this computer…");
    const dialog = page.getByRole("dialog", {
      name: "Remove Shelves from this computer?",
    });
    await expect(dialog.locator(".verb-lines")).toHaveText(
      "On this computerThe folder stays, with your notes in it, and stops syncing." +
        "Other peopleNothing changes for them." +
        "On the serverShelves stays in Acme. You can download it again at any time.",
    );
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await expect(dialog).toHaveCount(0);
    expect(fs.existsSync(path.join(folder, "Archive/Old.md"))).toBe(true);
  });
});

test("an outside change appears in the tree without a reload", async ({
  page,
}) => {
  const notes = { "One.md": "one\n", "Box/Inner.md": "inner\n" };
  await withChannelOnPage(page, notes, async (folder) => {
    await row(page, "Box").click();
    await expect(row(page, "Box/Inner.md")).toBeVisible();
    await page.evaluate(() => (window.__marker = 1));
    fs.writeFileSync(path.join(folder, "Two.md"), "two\n");
    fs.writeFileSync(path.join(folder, "Box/Later.md"), "later\n");
    fs.rmSync(path.join(folder, "One.md"));
    await expect(row(page, "Two.md")).toBeVisible();
    await expect(row(page, "Box/Later.md")).toBeVisible();
    await expect(row(page, "One.md")).toHaveCount(0);
    // The same page, and the folder stayed open.
    expect(await page.evaluate(() => window.__marker)).toBe(1);
    await expect(row(page, "Box/Inner.md")).toBeVisible();
  });
});

test("losing the server is announced and shown as offline, and its return as back online", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    const vault = standin.state.addVault({
      organizationId: org.id,
      name: "Plans",
    });
    const plan = standin.state.addNote({
      vaultId: vault.id,
      relPath: "Plan.md",
    });
    standin.docs.setText(plan.docId, "plan\n");
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    const live = page.locator(".live-region");
    await expect(live).toHaveAttribute("data-settled", "signed-in", {
      timeout: 10_000,
    });
    await row(page, "Plan.md").click();
    const pill = page.locator(".sync-pill");

    await standin.down();
    await expect(live).toHaveText(
      "Offline. Your changes are saved on this computer and sync when you’re back online.",
      { timeout: 30_000 },
    );
    await expect(pill).toHaveText(/Offline/);
    await expect(page.locator(".offline-line")).toBeVisible();
    // Typed while offline, the note is kept on disk; the channel stays open.
    const editor = page.locator(
      '.editor-column[data-path="Plan.md"] .cm-content',
    );
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" offline words");
    const file = path.join(server.home, "Acme", "Plans", "Plan.md");
    await expect
      .poll(() => fs.readFileSync(file, "utf8"))
      .toContain("offline words");

    await standin.up();
    await expect(live).toHaveText("Back online. Syncing.", { timeout: 60_000 });
    await expect(page.locator(".offline-line")).toHaveCount(0);
    await expect(pill).not.toHaveText(/Offline/);
    // What was typed offline reaches the server.
    await expect
      .poll(() => standin.docs.text(plan.docId), { timeout: 30_000 })
      .toContain("offline words");
  });
});

// A channel made from a template, its landing note the one to open first.
// As a channel made from a template writes it: no `done` until the person marks it done.
const startRecord = {
  version: 1,
  template: "Project",
  read: "Note 10.md",
  prompt: "Set it up.",
  landing: "Note 2.md",
};
const startedChannel = {
  "Note 10.md": "",
  "Note 2.md": "",
  "note 2.txt": "",
  "Sub/A.md": "",
  ".context/start.json": JSON.stringify(startRecord),
};
test("the tree orders names as a person reads them, and a channel's first step shows on its landing note", async ({
  page,
}) => {
  await withChannelOnPage(page, startedChannel, async (folder) => {
    await expect(page.locator(".tree-row .tree-label")).toHaveText([
      "Sub",
      "Note 2",
      "note 2.txt",
      "Note 10",
    ]);

    // With a note open, so the tab strip and the sync pill are looked at too.
    await row(page, "Note 2.md").click();
    await expect(page.getByRole("tab", { name: "Note 2" })).toHaveAttribute(
      "aria-selected",
      "true",
    );
    // The sync pill's mark stands apart from its words.
    const pill = page.locator(".sync-pill");
    await expect(pill).toHaveText(/Offline|On this computer only/);
    const [mark, words] = await Promise.all(
      [".sync-pill-mark", ".sync-pill-label"].map((c) =>
        pill.locator(c).boundingBox(),
      ),
    );
    expect(words.x - (mark.x + mark.width)).toBeGreaterThanOrEqual(4);
    // The channel's first step shows while its landing note is open.
    const startHere = page.getByRole("region", { name: "Start here" });
    await expect(startHere).toContainText(
      "This channel was made from the Project template. Read Note 10.md first.",
    );
    await expect(startHere).toContainText(
      "From the Project template: Set it up.",
    );
    await startHere.getByRole("button", { name: "Done" }).click();
    await expect(startHere).toHaveCount(0);
    const record = () =>
      JSON.parse(
        fs.readFileSync(path.join(folder, ".context/start.json"), "utf8"),
      );
    await expect.poll(() => record().done).toBe(true);
  });
});

test("the shell passes axe with a note open and its first step showing", async ({
  page,
}) => {
  await withChannelOnPage(page, startedChannel, async () => {
    await row(page, "Note 2.md").click();
    await expect(
      page.getByRole("region", { name: "Start here" }),
    ).toBeVisible();
    const results = await new AxeBuilder({ page }).analyze();
    const serious = results.violations.filter(
      (v) => v.impact === "serious" || v.impact === "critical",
    );
    expect(
      serious.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(", ")}`),
    ).toEqual([]);
  });
});

test("selection deletes many at once, and a folder keeps its own sort", async ({
  page,
}) => {
  const server = await startServe();
  try {
    const folder = await localChannel(server, {
      "A.md": "a text\n",
      "B.md": "b text\n",
      "C.md": "c\n",
      "Box/Alpha.md": "older\n",
      "Box/Zed.md": "newer\n",
    });
    const when = (file, seconds) =>
      fs.utimesSync(path.join(folder, file), seconds, seconds);
    when("Box/Alpha.md", 1_000_000);
    when("Box/Zed.md", 2_000_000);
    await showChannel(page, server, folder);
    await expect(row(page, "A.md")).toBeVisible();

    // The folder's own order, from its menu, shows as a tag beside its name.
    await row(page, "Box").click();
    await expect(
      page.locator('[data-tree-dir="Box"]:not(.is-dir) .tree-label'),
    ).toHaveText(["Alpha", "Zed"]);
    await row(page, "Box").click({ button: "right" });
    await page
      .getByRole("menu")
      .getByRole("menuitemradio", { name: /Recently modified/ })
      .click();
    await expect(row(page, "Box").locator(".tree-sort-tag")).toHaveText(
      "Modified",
    );
    await expect(
      page.locator('[data-tree-dir="Box"]:not(.is-dir) .tree-label'),
    ).toHaveText(["Zed", "Alpha"]);

    // Edited while the folder goes by name, the note comes first once it goes by edit times again.
    const sortBox = async (name) => {
      await row(page, "Box").click({ button: "right" });
      await page.getByRole("menu").getByRole("menuitemradio", { name }).click();
    };
    await sortBox(/^Same as the channel/);
    await expect(
      page.locator('[data-tree-dir="Box"]:not(.is-dir) .tree-label'),
    ).toHaveText(["Alpha", "Zed"]);
    fs.writeFileSync(path.join(folder, "Box/Alpha.md"), "edited\n");
    when("Box/Alpha.md", 3_000_000);
    await page.waitForTimeout(1000);
    await sortBox(/Recently modified/);
    await expect(
      page.locator('[data-tree-dir="Box"]:not(.is-dir) .tree-label'),
    ).toHaveText(["Alpha", "Zed"]);

    // Select two notes and delete them: the first press arms, the second deletes.
    await page.getByRole("button", { name: "Select items" }).click();
    await row(page, "A.md").click();
    await row(page, "B.md").getByRole("checkbox", { name: "Select" }).check();
    await expect(page.getByText("2 selected")).toBeVisible();
    await page.getByRole("button", { name: "Delete selected" }).click();
    await page.getByRole("button", { name: "Confirm delete" }).click();
    await expect(row(page, "A.md")).toHaveCount(0);
    await expect(row(page, "B.md")).toHaveCount(0);
    await expect(
      page.getByRole("button", { name: "Select items" }),
    ).toBeVisible();
    expect(fs.existsSync(path.join(folder, "A.md"))).toBe(false);
    expect(fs.existsSync(path.join(folder, "C.md"))).toBe(true);
    const copies = trashed(folder).filter((p) => /[AB]\.md$/.test(p));
    expect(copies).toHaveLength(2);

    // From the keyboard, Space checks the focused row, a folder too.
    await page.getByRole("button", { name: "Select items" }).click();
    await row(page, "Box").focus();
    await page.keyboard.press("Space");
    await expect(page.getByText("1 selected")).toBeVisible();
    await page.getByRole("button", { name: "Exit selection" }).click();
  } finally {
    await server.stop();
  }
});

// Still on the shell's test page: on the real page the sign-in races a first-run folder notice.
test.describe("joining a workspace from the rail", () => {
  let standin;
  let door;
  test.beforeAll(async () => {
    standin = await startStandin();
    // A door of its own: signing in changes the host's server setting.
    door = await startTestPagesServe({
      home: fs.mkdtempSync(path.join(os.tmpdir(), "tavlen-join-")),
    });
  });
  test.afterAll(async () => {
    await door?.stop();
    await standin?.stop();
  });
  test.afterEach(async ({ consoleLines }, testInfo) => {
    if (testInfo.status !== testInfo.expectedStatus)
      console.log(consoleLines.map((l) => `${l.type} ${l.text}`).join("\n"));
  });

  const invite = (org, inviter, email) => {
    const id = `inv_${org.slug}`;
    standin.state.invitations.set(id, {
      id,
      email,
      role: "member",
      organizationId: org.id,
      inviterId: inviter.id,
      status: "pending",
      expiresAt: new Date(Date.now() + 864e5).toISOString(),
    });
    return id;
  };

  test("a pasted link and a waiting invitation each join, a text that is no link is refused", async ({
    page,
  }, testInfo) => {
    const state = standin.state;
    const ada = state.addUser({
      email: "ada@example.com",
      password: "pw-long-enough",
      name: "Ada",
    });
    const bo = state.addUser({ email: "bo@example.com", name: "Bo" });
    const beacon = state.addOrg({ name: "Beacon", ownerId: bo.id });
    const cove = state.addOrg({ name: "Cove", ownerId: bo.id });
    invite(beacon, bo, ada.email);
    const coveLink = `${standin.url}/invite/${invite(cove, bo, ada.email)}`;
    const folder = path.join(door.home, "Documents", "Kept");
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, "Note.md"), "kept\n");

    await keepSecretsInTheTest(page);
    const query = new URLSearchParams({
      vault: folder,
      standin: standin.url,
      email: ada.email,
      password: "pw-long-enough",
    });
    await openTestPage(page, door, "shell_regions", `&${query}`);
    // Signed in with a channel kept here: the account button says so, its light is out.
    const account = page.locator(".profile-button");
    await expect(account).toContainText("ada@example.com · Not syncing", {
      timeout: 20_000,
    });
    // At the sidebar's default width the state reads whole: the email gives way first.
    const stateCut = await account.locator(".profile-status").evaluate((line) => {
      const walk = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
      for (let text = walk.nextNode(); text; text = walk.nextNode()) {
        const at = text.data.indexOf("Not syncing");
        if (at < 0) continue;
        const words = document.createRange();
        words.setStart(text, at);
        words.setEnd(text, at + "Not syncing".length);
        return words.getBoundingClientRect().right - line.getBoundingClientRect().right;
      }
      return Infinity;
    });
    expect(stateCut).toBeLessThanOrEqual(0.5);
    await expect(account.locator(".presence-light")).toHaveAttribute(
      "data-light",
      "offline",
    );
    await expect(
      account.getByRole("img", { name: "Pending invitation" }),
    ).toBeVisible();

    // The account menu offers the waiting invitations too.
    await account.click();
    const accountMenu = page.getByRole("menu", { name: "Account" });
    await expect(accountMenu).toContainText("You're invited");
    await expect(
      accountMenu.getByRole("menuitem", { name: /^Accept/ }),
    ).toHaveCount(2);
    await checkInBothThemes(page, testInfo, ".account-menu", "account-menu");
    await page.keyboard.press("Escape");
    await expect(accountMenu).toHaveCount(0);

    const add = page.getByRole("button", {
      name: "Add a channel or a workspace",
    });
    const joinPage = page.getByRole("dialog", {
      name: "Join with an invitation",
    });
    const openJoin = async () => {
      await add.click();
      await page
        .getByRole("menuitem", { name: /^Join with an invitation/ })
        .click();
      await expect(joinPage).toBeVisible();
    };
    await openJoin();
    await expect(joinPage.locator(".join-invitation")).toHaveText([
      "Join BeaconWorkspace · invited by BoAccept",
      "Join CoveWorkspace · invited by BoAccept",
    ]);

    // A text that is no invitation link: the sentence, and the page stays open.
    const field = joinPage.getByRole("textbox", {
      name: "Or paste the link you were sent",
    });
    await field.fill("hello");
    await field.press("Enter");
    await expect(joinPage.getByRole("alert")).toHaveText(
      "That is not an invitation link. Paste the whole link you were sent.",
    );
    await expect(field).toBeFocused();
    await checkInBothThemes(page, testInfo, ".join-page", "join-page");

    // The whole link joins Cove: the page closes and Cove's tile appears on the rail.
    await field.fill(coveLink);
    await field.press("Enter");
    await expect(joinPage).toHaveCount(0);
    const rail = page.getByRole("navigation", { name: "Workspaces" });
    await expect(
      rail.getByRole("button", { name: "Cove", exact: true }),
    ).toBeVisible({ timeout: 20_000 });
    expect(cove.members.get(ada.id)).toBe("member");

    // Accept on the waiting invitation joins Beacon.
    await openJoin();
    await expect(joinPage.locator(".join-invitation")).toHaveText([
      "Join BeaconWorkspace · invited by BoAccept",
    ]);
    await joinPage.getByRole("button", { name: "Accept: Join Beacon" }).click();
    await expect(joinPage).toHaveCount(0);
    await expect(
      rail.getByRole("button", { name: "Beacon", exact: true }),
    ).toBeVisible({ timeout: 20_000 });
    expect(beacon.members.get(ada.id)).toBe("member");

    // Signing out asks first, saying what happens here, to others and on the server.
    await account.click();
    await page
      .getByRole("menu", { name: "Account" })
      .getByRole("menuitem", { name: "Sign out of ada@example.com…" })
      .click();
    const signOut = page.getByRole("dialog", {
      name: "Sign out of ada@example.com?",
    });
    await expect(signOut.locator(".verb-lines")).toHaveText(
      "On this computerIts workspaces and channels leave your lists. Folders and files stay where they are. Your other accounts stay signed in." +
        "Other peopleNothing changes for them.On the serverNothing is deleted.",
    );
    await signOut.getByRole("button", { name: "Sign out" }).click();
    await expect(account).toContainText("Not signed in");
    await expect(account.locator(".presence-light")).toHaveAttribute(
      "data-light",
      "offline",
    );
  });
});

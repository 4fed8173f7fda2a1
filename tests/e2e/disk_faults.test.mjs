// The disk failing under the page: the channel's folder moved away while its note's save waits
// (what was typed reaches the note once the folder is opened where it went, and no save failure of
// the closed channel stays on screen); keys typed after the host closed the channel of a folder
// moved or removed and before the page heard of it (kept in the trash of the app's settings
// folder, and given to the note when its moved folder is opened); the channel's index made
// unwritable before a start; the channel's folder made read-only before a new note.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import {
  localChannel,
  openNote,
  showChannel,
  treeItem,
  withNoteOnPage,
} from "./channelOnPage.mjs";
import { binaryPath, startServe } from "../host/support.mjs";

const NOTES = { "Plan.md": "# Plan\n\nfirst\n", "Other.md": "# Other\n" };

/**
 * Holds the host's `vault-folder-gone` events on the page until `window.__releaseFolderGone()`;
 * `window.__folderGoneHeld()` counts those held.
 */
async function holdFolderGone(page) {
  await page.addInitScript(() => {
    const held = [];
    let holding = true;
    window.__releaseFolderGone = () => {
      holding = false;
      for (const [listener, event] of held.splice(0)) listener(event);
    };
    window.__folderGoneHeld = () => held.length;
    const add = EventSource.prototype.addEventListener;
    EventSource.prototype.addEventListener = function (
      name,
      listener,
      options,
    ) {
      if (name !== "vault-folder-gone")
        return add.call(this, name, listener, options);
      return add.call(
        this,
        name,
        (event) => (holding ? held.push([listener, event]) : listener(event)),
        options,
      );
    };
  });
}

/** Types "one " at the end of Plan.md and waits until its file holds it. */
async function typeOneAndSave(page, editor, folder) {
  await editor.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("one ");
  await expect
    .poll(() => fs.readFileSync(path.join(folder, "Plan.md"), "utf8"))
    .toContain("one ");
}

/** Opens the channel moved to `moved` from the start screen, then its Plan.md; waits until the file holds `text`. */
async function planOnDiskOnceOpened(page, moved, text) {
  await page
    .getByRole("button", { name: path.basename(moved) })
    .first()
    .click();
  await openNote(page, "Plan.md");
  await expect
    .poll(() => fs.readFileSync(path.join(moved, "Plan.md"), "utf8"), {
      timeout: 20_000,
    })
    .toBe(text);
}

test("keys whose save meets the channel's folder moved away reach the note where it went, with no save failure left", async ({
  page,
}) => {
  await holdFolderGone(page);
  await withNoteOnPage(page, NOTES, "Plan.md", async (folder, editor) => {
    await typeOneAndSave(page, editor, folder);
    // The keys reach the note's history within a frame; its file is written 300 ms after the last.
    await page.keyboard.type("two three four");
    await page.waitForTimeout(60);
    // The save 300 ms after the last key (or its retry a second later, when it met the moved
    // folder before the host closed the channel) is refused as the closed channel's before the
    // page hears of it.
    const refusedClosed = page.waitForResponse(
      async (answer) =>
        /\/ipc\/(write_note|save_yjs_disk_replica_pending)$/.test(
          answer.url(),
        ) &&
        answer.status() === 400 &&
        (await answer.text()) === "no channel is open",
    );
    const moved = `${folder}-moved`;
    fs.renameSync(folder, moved);
    await refusedClosed;
    await page.evaluate(() => window.__releaseFolderGone());
    await expect(
      page.getByText(
        `The folder ${folder} is no longer there. Nothing was deleted.`,
      ),
    ).toBeVisible();

    await planOnDiskOnceOpened(
      page,
      moved,
      "# Plan\n\nfirst\none two three four",
    );
    // The closed channel's saves, refused once no channel was open, are no failure to show.
    await expect(page.locator(".toast.tone-error")).toHaveCount(0);
    await expect(page.getByText("Not saving to disk")).toHaveCount(0);
  });
});

for (const [how, takeAway] of [
  ["moved", (folder) => fs.renameSync(folder, `${folder}-moved`)],
  ["removed", (folder) => fs.rmSync(folder, { recursive: true, force: true })],
]) {
  test(`keys typed after the host closed the channel of a ${how} folder are kept`, async ({
    page,
  }) => {
    await holdFolderGone(page);
    await withNoteOnPage(
      page,
      NOTES,
      "Plan.md",
      async (folder, editor, server) => {
        await typeOneAndSave(page, editor, folder);
        takeAway(folder);
        // The host has closed the channel: the keys typed now find no channel to take them.
        await expect
          .poll(() => page.evaluate(() => window.__folderGoneHeld()))
          .toBe(1);
        await page.keyboard.type("late keys", { delay: 30 });
        await page.evaluate(() => window.__releaseFolderGone());
        await expect(
          page.getByText(
            `The folder ${folder} is no longer there. Nothing was deleted.`,
          ),
        ).toBeVisible();

        const kept = page.getByText(
          /^Plan\.md's channel folder is no longer there; what you typed is kept at /,
        );
        await expect(kept).toBeVisible();
        const copy = (await kept.textContent()).replace(/^.* is kept at /, "");
        expect(
          copy.startsWith(
            path.join(server.home, ".config", "com.orvek.tavlen") + path.sep,
          ),
        ).toBe(true);
        expect(fs.readFileSync(copy, "utf8")).toBe(
          "# Plan\n\nfirst\none late keys",
        );
        if (how !== "moved") return;

        const moved = `${folder}-moved`;
        await planOnDiskOnceOpened(
          page,
          moved,
          "# Plan\n\nfirst\none late keys",
        );
      },
    );
  });
}

/**
 * A host that file permissions bind although the suite runs as root: its process starts without
 * the capabilities that pass over them.
 */
const startBoundByPermissions = (home) =>
  startServe({
    binary: "/usr/bin/setpriv",
    args: [
      "--bounding-set=-dac_override,-dac_read_search,-fowner",
      "--",
      binaryPath(),
      "--serve",
    ],
    home,
    keepHome: true,
  });

test("a kept channel whose index can't be written says why its tile didn't open it, and opens once it can", async ({
  page,
}) => {
  const home = fs.mkdtempSync(
    path.join(os.tmpdir(), "tavlen-unwritable-index-"),
  );
  let server = await startBoundByPermissions(home);
  try {
    const folder = await localChannel(server, NOTES);
    await showChannel(page, server, folder);
    await server.stop();
    const index = path.join(folder, ".context", "index.sqlite");
    fs.chmodSync(index, 0o444);

    server = await startBoundByPermissions(home);
    await page.goto(`${server.base}?token=${server.token}`);
    const tile = page.locator('.vault-col-tile[aria-label="Notes"]');
    await tile.click();
    await expect(
      page.getByText(
        `This channel's folder couldn't be opened: Couldn't open the index at ${index}: the file can't be written`,
      ),
    ).toBeVisible();
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toHaveCount(0);

    // The refused opening left nothing read-only behind it: the first opening after opens.
    fs.chmodSync(index, 0o644);
    await tile.click();
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toHaveText("Notes");
    await expect(treeItem(page, "Plan.md")).toBeVisible();
  } finally {
    await server.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
});

test("a new note or a rename in a read-only channel folder says why nothing was made, and is made once the folder can be written", async ({
  page,
}) => {
  const home = fs.mkdtempSync(
    path.join(os.tmpdir(), "tavlen-read-only-channel-"),
  );
  const server = await startBoundByPermissions(home);
  let folder;
  try {
    folder = await localChannel(server, NOTES);
    await showChannel(page, server, folder);
    fs.chmodSync(folder, 0o555);
    const newNote = page.getByRole("button", { name: "New note" }).first();
    await newNote.click();
    await expect(
      page.getByText(
        "Couldn't create the note Untitled.md: Permission denied (os error 13)",
      ),
    ).toBeVisible();
    expect(fs.readdirSync(folder).sort()).toEqual([
      ".context",
      "Other.md",
      "Plan.md",
    ]);
    await treeItem(page, "Plan.md").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rename" }).click();
    await page.getByRole("textbox", { name: "Rename Plan" }).fill("Goals");
    await page.keyboard.press("Enter");
    await expect(
      page.getByText(
        "Couldn't rename Plan.md: Permission denied (os error 13)",
      ),
    ).toBeVisible();
    expect(fs.readdirSync(folder).sort()).toEqual([
      ".context",
      "Other.md",
      "Plan.md",
    ]);

    fs.chmodSync(folder, 0o755);
    await newNote.click();
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Untitled.md",
    );
    expect(fs.existsSync(path.join(folder, "Untitled.md"))).toBe(true);
  } finally {
    if (folder !== undefined) fs.chmodSync(folder, 0o755);
    await server.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
});

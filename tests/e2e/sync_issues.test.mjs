// The Sync page's "Needs attention" list on the shipped page over a real host and the stand-in,
// driven from the keyboard alone: a note the stand-in refuses as too large, an upload it refuses,
// a registration it refuses and a note it deleted while this computer never confirmed it are each
// listed with their words; their remedies reset history, delete, retry (one and in bulk), save a
// copy, re-register and reclaim leftover history, each checked on disk and on the stand-in.
import fs from "node:fs";
import path from "node:path";
import { historyRows, indexSql } from "./channelIndex.mjs";
import { expect, test } from "./fixtures.mjs";
import { filesNamed } from "./filesOnDisk.mjs";
import {
  downloadFromPicker,
  signInOnPage,
  withPlansNote,
} from "./signInPage.mjs";

/** Turns on a refusal of the stand-in for one path; answers its id. */
async function refuse(standin, body) {
  const token = standin.signIn("ada@example.com");
  const answer = await fetch(`${standin.url}/api/test/refuse`, {
    method: "POST",
    headers: {
      authorization: `Bearer ${token}`,
      "content-type": "application/json",
    },
    body: JSON.stringify(body),
  });
  expect(answer.status).toBe(200);
  return (await answer.json()).id;
}

/** Ends one refusal of the stand-in, or every one without an id. */
async function clearRefusals(standin, id) {
  const token = standin.signIn("ada@example.com");
  const answer = await fetch(`${standin.url}/api/test/refuse/clear`, {
    method: "POST",
    headers: {
      authorization: `Bearer ${token}`,
      "content-type": "application/json",
    },
    body: JSON.stringify(id === undefined ? {} : { id }),
  });
  expect((await answer.json()).cleared).toBeGreaterThan(0);
}

/**
 * Presses `key` on `locator` after focusing it: every action here goes through the keyboard. The
 * list's buttons wait while a remedy still runs, and a disabled one takes neither focus nor keys.
 */
async function press(locator, key = "Enter") {
  await expect(locator).toBeEnabled();
  await locator.focus();
  await locator.press(key);
}

/** Opens the settings window with its shortcut and goes to the channel's Sync page. */
async function openSyncPage(page) {
  await page.getByRole("button", { name: "Search", exact: true }).focus();
  await page.keyboard.press("Control+Comma");
  await press(
    page
      .getByRole("navigation", { name: "Settings pages" })
      .getByRole("link", { name: "Sync" }),
  );
  await expect(
    page.getByRole("heading", { name: "Needs attention", exact: true }),
  ).toBeVisible();
}

/** Confirms the dialog `title` from the keyboard: focus starts on Cancel, Tab reaches the confirm. */
async function confirmWithKeys(page, title, confirm) {
  const dialog = page.getByRole("dialog", { name: title });
  await expect(dialog).toBeVisible();
  await expect(dialog.getByRole("button", { name: "Cancel" })).toBeFocused();
  await page.keyboard.press("Tab");
  await expect(
    dialog.getByRole("button", { name: confirm, exact: true }),
  ).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(dialog).toHaveCount(0, { timeout: 30_000 });
}

const issues = (page) => page.locator(".sync-issue-list > li");

/** Opens a row for its reasoning and every remedy, unless it is open already. */
async function openRow(item) {
  const header = item.locator(".sync-issue-row");
  if ((await header.getAttribute("aria-expanded")) !== "true")
    await press(header);
  await expect(header).toHaveAttribute("aria-expanded", "true");
}
const row = (page, title, file) =>
  issues(page).filter({ hasText: title }).filter({ hasText: file });
const toast = (page, text) =>
  page.getByRole("status").filter({ hasText: text });

/** The downloaded channel's folder under the host's home. */
function channelFolder(server) {
  return path.dirname(filesNamed(server.home, "Plan.md")[0]);
}

/** Signs in, downloads Plans and waits until it is in sync; answers its folder and channel id. */
async function syncedPlans(page, standin, server) {
  await signInOnPage(page, server, standin);
  await downloadFromPicker(page, "Plans");
  await expect(page.locator(".sidebar-header .sync-chip")).toHaveText(
    "In sync",
    { timeout: 30_000 },
  );
  const vaultId = [...standin.state.vaults.values()].find(
    (v) => v.name === "Plans",
  ).id;
  return { folder: channelFolder(server), vaultId };
}

const noteOnServer = (standin, vaultId, relPath) =>
  standin.state.notesOf(vaultId).find((n) => n.relPath === relPath);
const serverText = (standin, vaultId, relPath) => {
  const note = noteOnServer(standin, vaultId, relPath);
  return note === undefined ? null : standin.docs.text(note.docId);
};

test("a note refused as too large, a refused upload and a refused registration are listed; reset, delete and retry work", async ({
  page,
}) => {
  test.slow();
  await withPlansNote(async ({ standin, server }) => {
    const { folder, vaultId } = await syncedPlans(page, standin, server);
    const uploads = await refuse(standin, {
      what: "upload",
      path: "Refused.md",
    });
    await refuse(standin, { what: "too-large", path: "Big.md" });
    await refuse(standin, {
      what: "register",
      path: "Locked.md",
      code: "path_folder_mismatch",
      message: "the folder does not match",
    });
    const big = "# Big\n\nToo much for this server.\n";
    fs.writeFileSync(path.join(folder, "Big.md"), big);
    fs.writeFileSync(
      path.join(folder, "Refused.md"),
      "# Refused\n\nNot taken yet.\n",
    );
    fs.writeFileSync(path.join(folder, "Locked.md"), "# Locked\n");
    await openSyncPage(page);

    const tooLarge = row(page, "Too large to sync", "Big.md");
    await expect(tooLarge).toContainText(
      "The server refused this note as too large: note exceeds the maximum size",
      { timeout: 60_000 },
    );
    const upload = row(page, "Couldn't upload", "Refused.md");
    await expect(upload).toContainText(
      "This note's content did not reach the server.",
      { timeout: 60_000 },
    );
    await expect(upload).toContainText("Its only copy is on this computer.");
    const locked = row(page, "Couldn't be registered", "Locked.md");
    await expect(locked).toContainText(
      "The server has no row for this note, so nothing under it can sync. 403: the folder does not match",
      { timeout: 60_000 },
    );
    expect(noteOnServer(standin, vaultId, "Locked.md")).toBeUndefined();

    // Opening a row shows its reasoning: the limit the server did not name is the default one, and
    // the registration's names the server's code.
    await openRow(tooLarge);
    await expect(tooLarge).toContainText("10 MB per note");
    await expect(tooLarge).toContainText("Needs you");
    await openRow(locked);
    await expect(locked).toContainText(
      "The folder this note sits in on disk and the folder the server has recorded for it disagree",
    );
    await expect(locked).toContainText("Server code");

    // Reset history puts the file's text on the server as the note's one version.
    await openRow(tooLarge);
    await press(
      tooLarge.getByRole("button", { name: "Reset history", exact: true }),
    );
    await confirmWithKeys(page, "Reset this note's history?", "Reset history");
    await expect(toast(page, "History reset · ")).toBeVisible({
      timeout: 30_000,
    });
    await expect
      .poll(() => serverText(standin, vaultId, "Big.md"), { timeout: 30_000 })
      .toBe(big);

    // Retry sends the refused note once the stand-in takes it.
    await clearRefusals(standin, uploads);
    await press(upload.getByRole("button", { name: "Retry", exact: true }));
    await expect
      .poll(() => serverText(standin, vaultId, "Refused.md"), {
        timeout: 30_000,
      })
      .toBe("# Refused\n\nNot taken yet.\n");
    await expect(upload).toHaveCount(0, { timeout: 30_000 });

    // Delete takes the note off the server and out of the folder, keeping a copy in the trash.
    await expect(tooLarge).toBeVisible({ timeout: 60_000 });
    const bigId = noteOnServer(standin, vaultId, "Big.md").docId;
    await openRow(tooLarge);
    await press(tooLarge.getByRole("button", { name: "Delete", exact: true }));
    await confirmWithKeys(page, "Delete this note?", "Delete");
    await expect
      .poll(() => fs.existsSync(path.join(folder, "Big.md")), {
        timeout: 20_000,
      })
      .toBe(false);
    await expect
      .poll(() => noteOnServer(standin, vaultId, "Big.md"), { timeout: 20_000 })
      .toBeUndefined();
    const trash = path.join(folder, ".context", "trash");
    const kept = fs
      .readdirSync(trash, { recursive: true })
      .filter((p) => path.basename(String(p)) === "Big.md");
    expect(kept.length).toBe(1);
    await expect(tooLarge).toHaveCount(0);

    // Edit history of notes the channel no longer has (one put in the index behind the program's
    // back, held as updates alone, and the deleted one's once the channel has let go of its id) is
    // reclaimed, and a live note's is kept.
    indexSql(
      folder,
      `INSERT INTO yjs_updates (doc_id, "update", created_at) VALUES ('gone-doc', x'0000', 0);`,
    );
    const planId = noteOnServer(standin, vaultId, "Plan.md").docId;
    const planRows = historyRows(folder, planId);
    expect(planRows).toBeGreaterThan(0);
    const leftover = row(page, "Reclaimable edit history", "");
    await press(page.getByRole("button", { name: "Refresh", exact: true }));
    await expect(leftover).toContainText(
      /still holds edit history for [12] notes? it no longer has/,
      {
        timeout: 20_000,
      },
    );
    await press(leftover.getByRole("button", { name: "Reclaim", exact: true }));
    await expect(
      toast(page, /Reclaimed .* from [12] orphan docs?/),
    ).toBeVisible({ timeout: 20_000 });
    expect(historyRows(folder, "gone-doc")).toBe(0);
    // The deleted note's history is kept while the page still lists the note; once it no longer
    // does, the row offers it and a second reclaim takes it.
    await expect(async () => {
      await press(page.getByRole("button", { name: "Refresh", exact: true }));
      await expect(
        page.getByRole("heading", { name: "Needs attention", exact: true }),
      ).toBeVisible();
      if ((await leftover.count()) > 0)
        await press(
          leftover.getByRole("button", { name: "Reclaim", exact: true }),
        );
      expect(historyRows(folder, bigId)).toBe(0);
    }).toPass({ timeout: 30_000 });
    expect(historyRows(folder, planId)).toBe(planRows);
    await expect(leftover).toHaveCount(0, { timeout: 20_000 });
  });
});

test("rows are retried together, and a note the server dropped before it was confirmed is put back", async ({
  page,
}) => {
  test.slow();
  await withPlansNote(async ({ standin, server }) => {
    const { folder, vaultId } = await syncedPlans(page, standin, server);
    await refuse(standin, { what: "upload", path: "One.md" });
    await refuse(standin, { what: "upload", path: "Two.md" });
    fs.writeFileSync(path.join(folder, "One.md"), "# One\n");
    fs.writeFileSync(path.join(folder, "Two.md"), "# Two\n");
    await openSyncPage(page);
    await expect(row(page, "Couldn't upload", "One.md")).toBeVisible({
      timeout: 60_000,
    });
    await expect(row(page, "Couldn't upload", "Two.md")).toBeVisible({
      timeout: 60_000,
    });

    // Two selected rows may be retried together, but not deleted together.
    await press(page.getByRole("button", { name: "Select all visible" }));
    const bar = page.getByRole("group", { name: "Selected rows" });
    await expect(bar).toContainText("2 selected");
    await clearRefusals(standin);
    await press(bar.getByRole("button", { name: "Retry selected" }));
    await expect(toast(page, "Retried 2 notes")).toBeVisible({
      timeout: 20_000,
    });
    await expect
      .poll(() => serverText(standin, vaultId, "One.md"), { timeout: 30_000 })
      .toBe("# One\n");
    await expect
      .poll(() => serverText(standin, vaultId, "Two.md"), { timeout: 30_000 })
      .toBe("# Two\n");

    // A note whose content never reached the server, deleted there, stays on disk and is listed.
    await refuse(standin, { what: "upload", path: "Draft.md" });
    fs.writeFileSync(path.join(folder, "Draft.md"), "# Draft\n\nOnly here.\n");
    await expect(row(page, "Couldn't upload", "Draft.md")).toBeVisible({
      timeout: 60_000,
    });
    const draft = noteOnServer(standin, vaultId, "Draft.md");
    const token = standin.signIn("ada@example.com");
    const dropped = await fetch(`${standin.url}/api/notes/${draft.docId}`, {
      method: "DELETE",
      headers: { authorization: `Bearer ${token}` },
    });
    expect(dropped.status).toBe(200);
    const left = row(page, "Left on disk, not on the server", "Draft.md");
    await expect(left).toContainText(
      "It was left on disk rather than removed, because this computer may hold the only copy.",
      { timeout: 60_000 },
    );
    expect(fs.readFileSync(path.join(folder, "Draft.md"), "utf8")).toBe(
      "# Draft\n\nOnly here.\n",
    );

    // Save a copy puts its text where the save dialog (played by the test) points.
    const dest = path.join(server.home, "Copies", "Draft copy.md");
    fs.mkdirSync(path.dirname(dest), { recursive: true });
    await page.route(/\/ipc\/save_file$/, (route) =>
      route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify(dest),
      }),
    );
    await openRow(left);
    await press(left.getByRole("button", { name: "Save a copy", exact: true }));
    await expect(toast(page, `Saved a copy to ${dest}`)).toBeVisible({
      timeout: 20_000,
    });
    expect(fs.readFileSync(dest, "utf8")).toBe("# Draft\n\nOnly here.\n");

    // Re-register puts it back on the server with its text.
    await clearRefusals(standin);
    await press(left.getByRole("button", { name: "Re-register", exact: true }));
    await confirmWithKeys(
      page,
      "Put this file back on the server?",
      "Re-register",
    );
    await expect(
      toast(page, "Registered. Its content is uploading now"),
    ).toBeVisible({ timeout: 20_000 });
    await expect
      .poll(() => serverText(standin, vaultId, "Draft.md"), { timeout: 30_000 })
      .toBe("# Draft\n\nOnly here.\n");
  });
});

test("a retried row goes once its note is sent, while another refused note waits to be tried again", async ({
  page,
}) => {
  test.slow();
  await withPlansNote(async ({ standin, server }) => {
    const { folder, vaultId } = await syncedPlans(page, standin, server);
    const refused = await refuse(standin, {
      what: "upload",
      path: "Refused.md",
    });
    await refuse(standin, { what: "upload", path: "Waits.md" });
    fs.writeFileSync(path.join(folder, "Refused.md"), "# Refused\n");
    fs.writeFileSync(path.join(folder, "Waits.md"), "# Waits\n");
    await openSyncPage(page);
    const upload = row(page, "Couldn't upload", "Refused.md");
    const waits = row(page, "Couldn't upload", "Waits.md");
    await expect(upload).toBeVisible({ timeout: 60_000 });
    await expect(waits).toBeVisible({ timeout: 60_000 });

    // Waits.md is tried again only after its wait; the run the retry's push asks for therefore
    // has nothing to send, and the retried row still goes.
    await clearRefusals(standin, refused);
    await press(upload.getByRole("button", { name: "Retry", exact: true }));
    await expect
      .poll(() => serverText(standin, vaultId, "Refused.md"), {
        timeout: 30_000,
      })
      .toBe("# Refused\n");
    await expect(upload).toHaveCount(0, { timeout: 20_000 });
    await expect(waits).toBeVisible();
  });
});

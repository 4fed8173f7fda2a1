// The settings window. On the shipped page it opens from the channel's settings button over a channel kept
// here, with its navigation driven by the keyboard; over a channel downloaded from the stand-in,
// General renames the channel, sets its icon, forgets former names, colours notes, locks the top
// level and deletes a channel for everyone (its folder going to the Bin); the channel picker
// switches; History lists, makes, deletes and reverts checkpoints; a folder whose sync was stopped
// here turns it back on. On its own test page, whose host picks folders without a dialog, Import
// and export copy folders in and out (checked on disk, and Export refuses a place inside the
// channel), and a folder detached elsewhere, which the page opens only through the folder dialog,
// offers the rejoin review. Axe finds no serious violations.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, expect, openPage, openTestPage, startTestPagesServe, noSeriousViolations } from "./fixtures.mjs";
import { closeChannelFromMenu, downloadFromPicker, signInOnPage } from "./signInPage.mjs";
import { channelFolderOf } from "./filesOnDisk.mjs";
import { startServe } from "../host/support.mjs";
import { startStandin } from "../standin/server.mjs";
import { addPicture, setPictureCheck } from "../standin/routes/pictures.mjs";

const dialog = (page) => page.getByRole("dialog", { name: "Settings" });
const goTo = (page, name) => page.getByRole("navigation", { name: "Settings pages" }).getByRole("link", { name }).click();

test("opens from the shell and moves through its pages with the keyboard", async ({ page }) => {
  const server = await startServe();
  try {
    const parent = path.join(server.home, "Documents");
    fs.mkdirSync(parent, { recursive: true });
    const workspace = await server.ok("create_local_workspace", { parent, name: "Team", channel: "Notes" });
    fs.writeFileSync(path.join(workspace.channels[0].path, "Plan.md"), "# Plan\n");
    await server.ok("open_vault", { path: workspace.channels[0].path });
    await openPage(page, server);
    await expect(page.locator('[role="treeitem"][data-path="Plan.md"]')).toBeVisible();

    const opener = page.getByRole("button", { name: "Channel settings" });
    await opener.focus();
    await page.keyboard.press("Enter");
    await expect(dialog(page)).toBeVisible();
    await expect(page.getByRole("button", { name: /Close settings/ })).toBeFocused();
    await expect(page.locator("#settings-page-title")).toHaveText("General");
    await expect(page.locator(".settings-applies")).toHaveText("Applies to: this computer only.");

    const nav = page.getByRole("navigation", { name: "Settings pages" });
    const link = (name) => nav.getByRole("link", { name });
    await link("General").focus();
    for (const [key, name] of [["ArrowDown", "Who can open it"], ["End", "Sync"], ["ArrowUp", "Import and export"], ["Home", "Workspaces and channels"], ["ArrowUp", "Sync"], ["ArrowDown", "Workspaces and channels"]]) {
      await page.keyboard.press(key);
      await expect(link(name), key).toBeFocused();
    }
    await link("History").focus();
    await page.keyboard.press("Enter");
    await expect(page.locator("#settings-page-title")).toHaveText("History");
    await expect(page.locator("#settings-page-title")).toBeFocused();
    await expect(page.getByRole("heading", { name: "This needs sync" })).toBeVisible();
    await noSeriousViolations(page, ".settings-window");

    await page.keyboard.press("Escape");
    await expect(dialog(page)).toHaveCount(0);
    await expect(opener, "focus goes back where it was").toBeFocused();
  } finally {
    await server.stop();
  }
});

// The channel pages of a channel downloaded from the stand-in, on the real page signed in as Ada,
// owner of the workspace Team with its channel Notes holding a.md.
test.describe("channel pages of a downloaded channel", () => {
  const download = (page, name) => downloadFromPicker(page, name, "Team");

  /** The folder under `home` whose channel record names the channel `vaultId`, once it has one. */
  async function folderOf(home, vaultId) {
    const find = () => channelFolderOf(home, vaultId);
    await expect.poll(find, "the downloaded channel's folder").not.toBeNull();
    return find();
  }

  /**
   * Runs `body` with a fresh stand-in and a real host, the page signed in and Notes downloaded,
   * with the settings window open: `arrange` gets the stand-in's records first, and `before` runs
   * between the sign-in and the download.
   */
  async function withSettings(page, { arrange = () => {}, before = async () => {} } = {}, body) {
    const standin = await startStandin();
    const state = standin.state;
    const user = state.addUser({ email: "ada@example.test", name: "Ada" });
    const org = state.addOrg({ name: "Team", ownerId: user.id });
    const vault = state.addVault({ organizationId: org.id, name: "Notes" });
    const { docId } = state.addNote({ vaultId: vault.id, relPath: "a.md" });
    standin.docs.setText(docId, "a");
    const ids = { user: user.id, org: org.id, vault: vault.id };
    arrange(state, ids);
    const server = await startServe();
    try {
      await signInOnPage(page, server, standin);
      await before({ standin, server, ids });
      await download(page, "Notes");
      if (state.notesOf(vault.id).length > 0)
        await expect(page.locator('[role="treeitem"][data-path="a.md"]')).toBeVisible({ timeout: 30_000 });
      await page.getByRole("button", { name: "Channel settings" }).click();
      await expect(dialog(page)).toBeVisible();
      await body({ standin, server, ids, vault });
    } finally {
      await server.stop();
      await standin.stop();
    }
  }

  test("General renames the channel and offers the folder rename", async ({ page }) => {
    await withSettings(page, {}, async ({ standin, ids }) => {
      await expect(page.locator(".settings-applies")).toHaveText("Applies to: everyone with access to Notes.");
      await page.getByRole("button", { name: "Rename" }).click();
      const field = page.getByRole("textbox", { name: "Channel name" });
      await field.fill("   ");
      await page.getByRole("button", { name: "Save" }).click();
      await expect(page.getByRole("alert")).toHaveText("A channel needs a name.");
      await field.fill("Plans");
      await field.press("Enter");
      await expect(page.locator(".toast-text")).toHaveText(
        "Channel renamed to Plans. Its folder on this computer keeps its name until you choose.",
      );
      expect(standin.state.vaults.get(ids.vault).name).toBe("Plans");
      await expect(page.locator(".settings-section strong")).toHaveText("Plans");
      await noSeriousViolations(page, ".settings-window");
    });
  });

  test("General sets the icon, forgets former names, colours notes and locks the top level", async ({ page }) => {
    const arrange = (state, ids) => (state.vaults.get(ids.vault).formerNames = ["Old one", "Secret"]);
    await withSettings(page, { arrange }, async ({ vault }) => {
      const icons = page.getByRole("radiogroup", { name: "Icon" });
      await icons.getByRole("radio", { name: "Book" }).click();
      await expect.poll(() => vault.icon).toEqual({ glyph: "book", colour: "forest" });
      await page.getByRole("radiogroup", { name: "Colour" }).getByRole("radio", { name: "Plum" }).click();
      await expect.poll(() => vault.icon).toEqual({ glyph: "book", colour: "ink" });
      await expect(icons.getByRole("radio", { name: "Book" })).not.toHaveAttribute("aria-disabled");
      // Arrow keys move the choice among the glyphs, wrapping from the last back to the first.
      await icons.getByRole("radio", { name: "Book" }).press("ArrowLeft");
      await expect(icons.getByRole("radio", { name: "Channel" })).toBeFocused();
      // The choices wait while a choice is being saved: the next key goes after the save, which
      // ends once the page has the new icon back and its choices are offered again.
      await expect.poll(() => vault.icon).toEqual({ glyph: "vault", colour: "ink" });
      await expect(icons.getByRole("radio", { name: "Channel" })).toHaveAttribute("aria-checked", "true");
      await expect(icons.getByRole("radio", { name: "Channel" })).not.toHaveAttribute("aria-disabled");
      await page.keyboard.press("ArrowLeft");
      await expect(icons.getByRole("radio", { name: "Anchor" })).toBeFocused();
      await expect.poll(() => vault.icon).toEqual({ glyph: "anchor", colour: "ink" });
      await page.getByRole("button", { name: "Use initials" }).click();
      await expect.poll(() => vault.icon).toBeNull();
      // An uploaded picture is squared to 256 pixels a side; a file that is no picture is refused.
      const upload = page.locator(".settings-window input[type=file]");
      await upload.setInputFiles({ name: "icon.png", mimeType: "image/png", buffer: Buffer.from("not a picture") });
      await expect(page.getByText("That image could not be read. Choose a PNG, JPEG or WebP picture.")).toBeVisible();
      const png = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAADklEQVR4nGP4z8DwH4QBEfcD/ePF9e8AAAAASUVORK5CYII=";
      await upload.setInputFiles({ name: "icon.png", mimeType: "image/png", buffer: Buffer.from(png, "base64") });
      await expect.poll(() => vault.icon?.image ?? null).toMatch(/^\/api\/vaults\/.+\/icon\/image\?v=/);
      expect([vault.iconImage.readUInt32BE(16), vault.iconImage.readUInt32BE(20)], "a PNG 256 pixels a side").toEqual([256, 256]);

      await page.getByRole("textbox", { name: "Former name" }).fill(" secret ");
      await page.getByRole("button", { name: "Forget it" }).click();
      await expect(page.locator(".toast-text").last()).toHaveText(/^Any former name exactly matching secret is gone/);
      expect(vault.formerNames).toEqual(["Old one"]);
      await page.getByRole("button", { name: "Forget every former name" }).click();
      await page.getByRole("button", { name: "Remove them all" }).click();
      await expect.poll(() => vault.formerNames).toEqual([]);

      const row = page.getByRole("group", { name: "a", exact: true });
      await row.getByRole("button", { name: "Violet" }).click();
      await expect(row.getByRole("button", { name: "Violet" })).toHaveAttribute("aria-pressed", "true");
      await page.getByRole("button", { name: "Clear all colours (1)" }).click();
      await expect(row.getByRole("button", { name: "Default" })).toHaveAttribute("aria-pressed", "true");

      // The switch turns once the server has taken the lock, so the click is not checked at once.
      await page.getByRole("switch", { name: "Lock the top level" }).click();
      await expect.poll(() => vault.rootFrozen).toBe(true);
      await expect(page.getByRole("switch", { name: "Lock the top level" })).toBeChecked();
      await noSeriousViolations(page, ".settings-window");
    });
  });

  // A folder of the channel's own goes to the Bin after the name is typed; one brought in from
  // elsewhere (the page's note of it, the channel on the server empty) stays as a plain folder,
  // and an empty channel needs no typed name.
  for (const { title, broughtIn, bin } of [
    { title: "moves this computer's copy to the Bin", broughtIn: false, bin: true },
    { title: "keeps a folder brought in from elsewhere, and an empty channel needs no typed name", broughtIn: true, bin: false },
  ]) {
    test(`General deletes a channel for everyone and ${title}`, async ({ page }) => {
      const arrange = (state, ids) => {
        if (broughtIn) for (const note of state.notesOf(ids.vault)) state.notes.delete(note.docId);
      };
      await withSettings(page, { arrange }, async ({ standin, server, ids }) => {
        const folder = await folderOf(server.home, ids.vault);
        // A note of the folder's own; in the folder brought in it sits where sync does not look,
        // so that the channel on the server stays empty.
        const own = path.join(folder, broughtIn ? ".own/x.md" : "x.md");
        fs.mkdirSync(path.dirname(own), { recursive: true });
        fs.writeFileSync(own, "x");
        // The page's own note of a folder it brought in, as its bring-in leaves it (the channel
        // record's mark is the page's sync record's to write, and its next write would drop one
        // made here from outside).
        if (broughtIn)
          await page.evaluate(
            ([id, at]) => localStorage.setItem("context.broughtIn", JSON.stringify({ [id]: at })),
            [ids.vault, folder],
          );
        await page.getByRole("button", { name: "Delete channel…" }).click();
        const confirm = page.getByRole("dialog", { name: "Delete Notes?" });
        const box = confirm.getByRole("checkbox", { name: "Also move this computer’s copy to the Bin" });
        if (bin) {
          await expect(confirm).toContainText("Your copy here moves to the Bin, where you can still get it back.");
          await expect(box).toBeChecked();
          await expect(confirm.getByRole("button", { name: "Delete channel" }), "the name is typed first").toHaveAttribute("aria-disabled", "true");
          await confirm.getByRole("textbox", { name: "Type Notes to confirm" }).fill("Notes");
        } else {
          await expect(confirm).toContainText("This is your own folder that you brought in.");
          await expect(confirm).toContainText("Your copy is not deleted. It stays as a plain folder.");
          await expect(box).not.toBeChecked();
          await expect(confirm.getByRole("textbox", { name: "Type Notes to confirm" })).toHaveCount(0);
        }
        await confirm.getByRole("button", { name: "Delete channel" }).click();
        await expect(page.locator(".toast-text")).toHaveText(
          bin ? "Notes is deleted." : `Notes is deleted. This computer's copy stays as a plain folder: ${folder}`,
        );
        await expect(dialog(page)).toHaveCount(0);
        expect(standin.state.vaults.has(ids.vault)).toBe(false);
        expect(fs.existsSync(own)).toBe(!bin);
      });
    });
  }

  test("the channel picker lists the workspace's channels here, closes on Escape and switches", async ({ page }) => {
    const arrange = (state, ids) => state.addVault({ organizationId: ids.org, name: "Plans" });
    // Plans is downloaded first, then the page goes back to the start screen for Notes.
    const before = async () => {
      await download(page, "Plans");
      await closeChannelFromMenu(page);
    };
    await withSettings(page, { arrange, before }, async () => {
      await goTo(page, "History");
      const change = page.getByRole("button", { name: "Change channel" });
      // It lines up with the words of the channel's pages under it (each link padded by 8 pixels).
      const [at, link] = await Promise.all([
        change.boundingBox(),
        page.locator(".settings-nav-link", { hasText: "History" }).boundingBox(),
      ]);
      expect(Math.abs(at.x - (link.x + 8))).toBeLessThan(1.5);
      await change.click();
      const choices = page.locator(".settings-picker-list button");
      await expect(choices).toHaveText(["NotesTeam", "PlansTeam"]);
      await expect(choices.first()).toHaveAttribute("aria-current", "true");
      await choices.first().focus();
      await page.keyboard.press("Escape");
      await expect(choices).toHaveCount(0);
      await expect(dialog(page), "Escape closes only the list").toBeVisible();
      await expect(change).toBeFocused();
      await noSeriousViolations(page, ".settings-window");
      await change.click();
      await page.locator(".settings-picker-list").getByRole("button", { name: /^Plans/ }).click();
      await expect(page.locator(".sidebar-header .sidebar-channel-name")).toHaveText("Plans");
      await expect(page.locator("#settings-page-title"), "the same page of the channel").toHaveText("History");
    });
  });

  test("General's Check pictures shows the picture check over the settings window, which stays open", async ({ page }) => {
    let picture;
    const arrange = (state, ids) => {
      picture = addPicture(state, { vaultId: ids.vault, path: "attachments/map.svg", bytes: "<svg/>" });
      const item = { id: picture.id, name: "map.svg", folder: "attachments", notes: [{ title: "Plan", path: "Board/plan.md" }] };
      // Completed before, so only the settings' button asks for it.
      setPictureCheck(state, ids.vault, { done: true, items: [{ ...item, target: "Board/attachments", status: "movable" }] });
    };
    await withSettings(page, { arrange }, async ({ standin }) => {
      await page.getByRole("button", { name: "Check pictures" }).click();
      const box = page.getByRole("dialog", { name: "Pictures at the top of the channel" });
      // A click reaches the dialog only when nothing covers it.
      await box.getByRole("button", { name: "Move", exact: true }).click();
      await expect(box.getByText("Moved to Board/attachments.")).toBeVisible();
      expect(standin.state.pictures.get(picture.id).path).toBe("Board/attachments/map.svg");
      await box.locator(".actions").getByRole("button", { name: "Close" }).click();
      await expect(box).toBeHidden();
      await expect(dialog(page)).toBeVisible();
    });
  });

  test("History lists, creates, deletes and reverts checkpoints, confirming the notes a revert trashes", async ({ page }) => {
    await withSettings(page, {}, async ({ standin, ids }) => {
      await goTo(page, "History");
      await expect(page.getByText(/^No checkpoints yet\./)).toBeVisible();
      await page.getByRole("textbox", { name: "Checkpoint label" }).fill("Before the reorg");
      await page.getByRole("button", { name: "Create", exact: true }).click();
      await expect(page.locator(".checkpoint-row strong")).toHaveText(["Before the reorg"]);
      await expect(page.getByRole("textbox", { name: "Checkpoint label" })).toHaveValue("");
      await page.getByRole("button", { name: "Create", exact: true }).click();
      await expect(page.locator(".checkpoint-row strong")).toHaveText(["Manual checkpoint · just now", "Before the reorg"]);
      await expect(page.locator(".checkpoint-row .settings-hint").first()).toHaveText("just now · 1 note · by Ada");

      await page.getByRole("button", { name: "Delete Manual checkpoint · just now" }).click();
      await expect(page.locator(".checkpoint-row strong")).toHaveText(["Before the reorg"]);
      expect(standin.state.checkpoints.get(ids.vault)).toHaveLength(1);

      // A note made after the checkpoint: the revert asks again before it goes to trash.
      standin.state.addNote({ vaultId: ids.vault, relPath: "later.md" });
      await page.getByRole("button", { name: "Revert to Before the reorg" }).click();
      const first = page.getByRole("alertdialog", { name: "Revert the entire channel?" });
      await expect(first).toContainText("Every note goes back to Before the reorg (just now)");
      await first.getByRole("button", { name: "Revert channel" }).click();
      const second = page.getByRole("alertdialog", { name: "Move 1 note to trash?" });
      await expect(second).toContainText("Reverting to Before the reorg moves 1 note made since then");
      // The confirmation takes the focus when it opens; Escape goes to it.
      await expect(second.locator(":focus")).toHaveCount(1);
      await page.keyboard.press("Escape");
      await expect(second).toHaveCount(0);
      await expect(dialog(page)).toBeVisible();
      expect(standin.state.notesOf(ids.vault)).toHaveLength(2);

      await page.getByRole("button", { name: "Revert to Before the reorg" }).click();
      await page.getByRole("button", { name: "Revert channel" }).click();
      await page.getByRole("button", { name: "Revert and move 1 note to trash" }).click();
      await expect(page.locator(".toast-text")).toHaveText("Channel reverted: 0 notes changed, 0 restored, 1 removed");
      expect(standin.state.notesOf(ids.vault).map((n) => n.relPath)).toEqual(["a.md"]);
    });
  });

  test("a folder whose sync was stopped here turns it back on without a review, from a gated page or General", async ({ page }) => {
    await withSettings(page, {}, async ({ server, ids }) => {
      const folder = await folderOf(server.home, ids.vault);
      const synced = () => JSON.parse(fs.readFileSync(path.join(folder, ".context", "config.json"), "utf8")).serverVaultId === ids.vault;
      const today = new Date().toLocaleDateString("en-GB", { day: "numeric", month: "long", year: "numeric" });
      // Stopping is offered at the end of the Sync page, among the actions that change the shared copy.
      const stopSyncing = async () => {
        await goTo(page, "Sync");
        const shared = page.getByRole("region", { name: "Actions that change the copy everyone shares" });
        await expect(shared).toContainText("for everyone in Team.");
        await shared.getByRole("button", { name: "Stop syncing Notes…" }).click({ timeout: 10_000 });
        await page.getByRole("dialog", { name: "Stop syncing Notes?" }).getByRole("button", { name: "Stop syncing" }).click();
        await expect(page.locator(".toast-text").filter({ hasText: "Notes is now kept on this computer, and no longer syncs." }).last()).toBeVisible();
        await expect(shared).toHaveCount(0);
        await expect(page.getByRole("heading", { name: "Kept on this computer. Not syncing." })).toBeVisible();
        await goTo(page, "General");
        await expect(page.getByRole("heading", { name: "Turn sync back on" })).toBeVisible();
        await expect(page.getByText(new RegExp(`^You stopped syncing this folder from Notes in Team on ${today}\\.`))).toBeVisible();
        await expect.poll(synced).toBe(false);
      };
      await stopSyncing();
      await goTo(page, "History");
      await expect(page.getByText(/^Notes is kept on this computer, so nobody else can open it/)).toBeVisible();
      await page.getByRole("button", { name: "Turn on sync again" }).click();
      await expect.poll(synced).toBe(true);
      await expect(page.getByText(/^No checkpoints yet\./)).toBeVisible();

      await stopSyncing();
      await page.getByRole("button", { name: "Rejoin Notes in Team" }).click();
      await expect.poll(synced).toBe(true);
      await expect(page.getByRole("heading", { name: "Turn sync back on" })).toHaveCount(0);
      await noSeriousViolations(page, ".settings-window");
    });
  });
});

// Cases that take a folder dialog: the test door answers it with TAVLEN_TEST_FOLDER_PICK.
test.describe("channel pages against the stand-in", () => {
  let standin;
  let serve;
  let home;
  let channel;
  let ids;
  test.beforeAll(async () => {
    standin = await startStandin();
    const state = standin.state;
    const user = state.addUser({ email: "ada@example.test", name: "Ada" });
    const org = state.addOrg({ name: "Team", ownerId: user.id });
    const vault = state.addVault({ organizationId: org.id, name: "Notes" });
    state.addNote({ vaultId: vault.id, relPath: "a.md" });
    ids = { user: user.id, org: org.id, vault: vault.id, token: standin.signIn(user.email) };
    home = fs.mkdtempSync(path.join(os.tmpdir(), "tavlen-settings-"));
    channel = path.join(home, "Notes");
    fs.mkdirSync(channel);
    fs.writeFileSync(path.join(channel, "a.md"), "a");
    const picked = path.join(home, "Picked");
    fs.mkdirSync(picked);
    fs.writeFileSync(path.join(picked, "outside.md"), "from outside");
    serve = await startTestPagesServe({ env: { TAVLEN_TEST_FOLDER_PICK: picked }, home });
  });
  test.afterAll(async () => {
    await serve?.stop();
    await standin?.stop();
  });

  async function openSettings(page, { folder = channel, kept = false, door = serve } = {}) {
    const query = new URLSearchParams({ standin: standin.url, auth: ids.token, vault: ids.vault, org: ids.org, user: ids.user, folder });
    if (kept) query.set("kept", "1");
    await openTestPage(page, door, "settings", `&${query}`);
    await page.getByRole("button", { name: "Open settings" }).click();
    await expect(dialog(page)).toBeVisible();
  }

  test("Import brings a folder in and Export copies the channel out", async ({ page }) => {
    await openSettings(page);
    await goTo(page, "Import and export");
    await expect(page.locator(".settings-applies")).toHaveText("Applies to: you, on this computer.");
    await page.getByRole("button", { name: "Import folder…" }).click();
    await expect(page.locator(".settings-result")).toHaveText("Imported 1 file.");
    expect(fs.readFileSync(path.join(channel, "Picked", "outside.md"), "utf8")).toBe("from outside");

    await page.getByRole("button", { name: "Export entire channel…" }).click();
    await expect(page.locator(".settings-result")).toHaveText("Exported the channel.");
    const copy = path.join(home, "Picked", "Notes");
    expect(fs.readFileSync(path.join(copy, "a.md"), "utf8")).toBe("a");
    expect(fs.readFileSync(path.join(copy, "Picked", "outside.md"), "utf8")).toBe("from outside");
    expect(fs.existsSync(path.join(copy, ".context"))).toBe(false);
    await noSeriousViolations(page, ".settings-window");
  });

  test("Export refuses a place inside the channel it copies", async ({ page }) => {
    const inside = path.join(channel, "Copies");
    const door = await startTestPagesServe({ env: { TAVLEN_TEST_FOLDER_PICK: inside }, home });
    try {
      await openSettings(page, { door });
      await goTo(page, "Import and export");
      await page.getByRole("button", { name: "Export entire channel…" }).click();
      await expect(page.getByRole("alert")).toHaveText("The copy can't go inside what it copies. Choose a place outside it.");
      expect(fs.existsSync(inside)).toBe(false);
    } finally {
      await door.stop();
    }
  });

  function detachedFolder(name) {
    const folder = path.join(home, name);
    fs.mkdirSync(path.join(folder, ".context"), { recursive: true });
    fs.writeFileSync(path.join(folder, "a.md"), "a");
    const detachedFrom = { serverUrl: standin.url, organizationId: ids.org, organizationName: "Team", vaultId: ids.vault, vaultName: "Notes", at: "2026-01-01T00:00:00Z" };
    fs.writeFileSync(path.join(folder, ".context", "config.json"), JSON.stringify({ detachedFrom }));
    return folder;
  }

  test("a folder detached from its channel offers the rejoin review, which sends only what was ticked", async ({ page }) => {
    const folder = detachedFolder("Kept");
    await openSettings(page, { folder, kept: true });
    await expect(page.locator(".settings-applies")).toHaveText("Applies to: this computer only.");
    await page.evaluate(() => (window.rejoin.preview = { add: ["new.md"], change: ["a.md"], remove: ["gone.md", "old.md"] }));
    const name = "Notes"; // the page's own listing of the channel
    await page.getByRole("button", { name: "Review and rejoin…" }).click();
    const review = page.getByRole("alertdialog", { name: `Rejoin ${name} in Team?` });
    await expect(review).toContainText("This would be added to the channel, for everyone who reaches it.");
    await expect(review).toContainText("1 note or picture would be changed in the channel, notes merged with what is there.");
    await expect(review).toContainText("2 notes or pictures in the channel are missing from this folder.");
    await review.getByRole("checkbox", { name: "gone.md" }).check();
    await review.getByRole("button", { name: `Rejoin ${name}` }).click();
    await expect(review).toHaveCount(0);
    expect(await page.evaluate(() => window.rejoin.turnedOn)).toEqual([{ offered: "rejoin", deletes: ["gone.md"], reviewed: ["new.md"] }]);
    await noSeriousViolations(page, ".settings-window");
  });
});

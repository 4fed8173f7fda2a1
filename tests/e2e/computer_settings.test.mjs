// The settings window's computer surface on the shipped page, driven from the keyboard over a channel
// kept here: Appearance and Notifications save each choice as it is made and keep it over a reload;
// Workspaces and channels shows the folder for new workspaces and, as Linux has no Startup page,
// the switch for opening at login, which writes and removes the user's XDG autostart entry and
// hides a machine-wide one with a user entry saying Hidden=true, and, signed in to the stand-in,
// the workspace's card with its channel here and the one to download, the folder for the workspace's
// new channels, which is changed, and the channel's row, whose folder is renamed, moved and removed
// from this computer; Updates shows the running version;
// Help opens the website's guides and starts the walkthrough again. Axe finds no serious violations.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, expect, openPage, noSeriousViolations } from "./fixtures.mjs";
import { binaryPath, startServe } from "../host/support.mjs";
import { downloadFromPicker, signInOnPage, standinWithAcme } from "./signInPage.mjs";
import { keepHostEventStreams, sendHostEvent } from "./hostEvents.mjs";

const repo = path.resolve(import.meta.dirname, "../..");
const version = JSON.parse(fs.readFileSync(path.join(repo, "config/app.json"), "utf8")).version;
const ENTRY = "com.orvek.tavlen.desktop";

const dialog = (page) => page.getByRole("dialog", { name: "Settings" });
const nav = (page) => page.getByRole("navigation", { name: "Settings pages" });
const title = (page) => page.locator("#settings-page-title");

/** A server over a channel kept here, in a home prepared by `prepare` (given the home folder). */
async function serveWithChannel(prepare = () => ({})) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tavlen-computer-"));
  const env = prepare(home);
  const server = await startServe({ home, env });
  const parent = path.join(home, "Documents");
  fs.mkdirSync(parent, { recursive: true });
  const workspace = await server.ok("create_local_workspace", { parent, name: "Team", channel: "Notes" });
  fs.writeFileSync(path.join(workspace.channels[0].path, "Plan.md"), "# Plan\n");
  await server.ok("open_vault", { path: workspace.channels[0].path });
  return server;
}

/** Opens the settings from the channel's settings button and goes to the computer page `name`, by keys. */
async function openComputerPage(page, name) {
  await expect(page.locator('[role="treeitem"][data-path="Plan.md"]')).toBeVisible();
  await page.getByRole("button", { name: "Channel settings" }).focus();
  await page.keyboard.press("Enter");
  await expect(dialog(page)).toBeVisible();
  await nav(page).getByRole("link").first().focus();
  await page.keyboard.press("Home");
  for (let i = 0; i < 8; i++) {
    if (await nav(page).getByRole("link", { name, exact: true }).evaluate((el) => el === document.activeElement)) break;
    await page.keyboard.press("ArrowDown");
  }
  await expect(nav(page).getByRole("link", { name, exact: true })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(title(page)).toBeFocused();
}

const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

test("Appearance and Notifications save each choice and keep it over a reload", async ({ page }) => {
  const server = await serveWithChannel();
  try {
    await openPage(page, server);
    await openComputerPage(page, "Appearance");
    await expect(title(page)).toHaveText("Appearance");
    await expect(page.getByText("Nothing to set here yet.")).toHaveCount(0);

    await page.getByRole("radio", { name: "Match my computer" }).focus();
    await page.keyboard.press("ArrowUp");
    await expect(page.getByRole("radio", { name: "Dark" })).toBeChecked();
    await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
    await expect(page.locator(".settings-status")).toHaveText("Saved. Dark.");

    const width = page.getByRole("slider", { name: "Content width" });
    await expect(width).toHaveAttribute("aria-valuetext", "Full width");
    await width.focus();
    await page.keyboard.press("Home");
    await expect(width).toHaveAttribute("aria-valuetext", "60 characters");
    await page.keyboard.press("ArrowRight");
    await expect(width).toHaveAttribute("aria-valuetext", "64 characters");
    expect(await stored(page, "context.editorMeasure")).toBe("64");

    await page.getByRole("switch", { name: "Line numbers" }).focus();
    await page.keyboard.press("Space");
    await expect(page.getByRole("switch", { name: "Line numbers" })).toBeChecked();

    for (const [menu, choice] of [
      ["Maps in notes", "Always show"],
      ["Properties at the top of a note", "Source"],
    ]) {
      await page.getByRole("button", { name: new RegExp(`^${menu}: `) }).focus();
      await page.keyboard.press("Enter");
      const items = page.getByRole("menu", { name: menu });
      await expect(items).toBeVisible();
      for (let i = 0; i < 3 && !(await items.getByRole("menuitemradio", { name: choice }).evaluate((el) => el === document.activeElement)); i++)
        await page.keyboard.press("ArrowDown");
      await page.keyboard.press("Enter");
      await expect(page.getByRole("button", { name: `${menu}: ${choice}` })).toBeFocused();
    }
    await expect(page.getByRole("button", { name: "Go to Notes, General" })).toBeVisible();
    await noSeriousViolations(page, ".settings-window", "Appearance");

    await page.keyboard.press("Escape");
    await openComputerPage(page, "Notifications");
    const chime = page.getByRole("switch", { name: "Mention chime" });
    await expect(chime).toBeChecked();
    await chime.focus();
    await page.keyboard.press("Space");
    await expect(chime).not.toBeChecked();
    await noSeriousViolations(page, ".settings-window", "Notifications");

    await page.reload();
    await openComputerPage(page, "Appearance");
    await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
    await expect(page.getByRole("radio", { name: "Dark" })).toBeChecked();
    await expect(page.getByRole("slider", { name: "Content width" })).toHaveAttribute("aria-valuetext", "64 characters");
    await expect(page.getByRole("switch", { name: "Line numbers" })).toBeChecked();
    await expect(page.getByRole("button", { name: "Maps in notes: Always show" })).toBeVisible();
    await expect(page.getByRole("button", { name: "Properties at the top of a note: Source" })).toBeVisible();
    await page.keyboard.press("Escape");
    await openComputerPage(page, "Notifications");
    await expect(page.getByRole("switch", { name: "Mention chime" })).not.toBeChecked();
  } finally {
    await server.stop();
  }
});

test("opening at login writes and removes the user's autostart entry", async ({ page }) => {
  const server = await serveWithChannel();
  const entry = path.join(server.home, ".config", "autostart", ENTRY);
  try {
    await openPage(page, server);
    await openComputerPage(page, "Workspaces and channels");
    await expect(nav(page).getByRole("link", { name: "Startup" }), "Linux has no Startup page").toHaveCount(0);
    const root = (await server.ok("peek_vaults_root")) ?? "…";
    await expect(page.locator(".settings-path").first()).toHaveText(root);

    const login = page.getByRole("switch", { name: "Open Tavlen when I log in" });
    await expect(login).toBeEnabled();
    await expect(login).not.toBeChecked();
    await login.focus();
    await page.keyboard.press("Space");
    await expect(login).toBeChecked();
    await expect.poll(() => fs.existsSync(entry)).toBe(true);
    expect(fs.readFileSync(entry, "utf8")).toContain(`\nExec=${binaryPath()} --at-login\n`);
    await noSeriousViolations(page, ".settings-window", "Workspaces and channels");

    await expect(login).toBeEnabled();
    await page.keyboard.press("Space");
    await expect(login).not.toBeChecked();
    await expect.poll(() => fs.existsSync(entry)).toBe(false);
  } finally {
    await server.stop();
  }
});

test("with no tray icon the settings say closing quits, and a close notice saying it keeps running stays down", async ({
  page,
}) => {
  const server = await serveWithChannel();
  try {
    await keepHostEventStreams(page);
    await openPage(page, server);
    await openComputerPage(page, "Workspaces and channels");
    await expect(page.getByRole("region", { name: "Closing the window" })).toContainText(
      "Closing the window quits Tavlen, and sync stops until you open it again.",
    );
    await page.keyboard.press("Escape");
    await expect(dialog(page)).toHaveCount(0);
    // The notice asks the host whether a tray icon is there before it shows.
    const asked = page.waitForResponse(/\/ipc\/get_open_at_login$/);
    await sendHostEvent(page, "lifecycle:close-notice");
    await asked;
    await expect(page.locator("dialog.close-notice")).not.toHaveAttribute("open");
    await expect(page.getByText("is still running")).toBeHidden();
  } finally {
    await server.stop();
  }
});

test("turning opening at login off hides a machine-wide entry, and stays off over a reload", async ({ page }) => {
  const server = await serveWithChannel((home) => {
    const machine = path.join(home, "etc", "autostart");
    fs.mkdirSync(machine, { recursive: true });
    fs.writeFileSync(
      path.join(machine, ENTRY),
      `[Desktop Entry]\nType=Application\nName=Tavlen\nExec=${binaryPath()} --at-login\n`,
    );
    return { XDG_CONFIG_DIRS: path.join(home, "etc") };
  });
  const entry = path.join(server.home, ".config", "autostart", ENTRY);
  try {
    await openPage(page, server);
    await openComputerPage(page, "Workspaces and channels");
    const login = page.getByRole("switch", { name: "Open Tavlen when I log in" });
    await expect(login).toBeChecked();
    await login.focus();
    await page.keyboard.press("Space");
    await expect(login).not.toBeChecked();
    await expect.poll(() => fs.existsSync(entry) && fs.readFileSync(entry, "utf8")).toContain("\nHidden=true\n");
    expect(fs.existsSync(path.join(server.home, "etc", "autostart", ENTRY))).toBe(true);

    await page.reload();
    await openComputerPage(page, "Workspaces and channels");
    await expect(page.getByRole("switch", { name: "Open Tavlen when I log in" })).toBeEnabled();
    await expect(page.getByRole("switch", { name: "Open Tavlen when I log in" })).not.toBeChecked();
  } finally {
    await server.stop();
  }
});

test("Updates shows the running version and Help opens the guides and the walkthrough", async ({ page }) => {
  const server = await serveWithChannel();
  const opened = [];
  await page.route(
    (url) => url.pathname.endsWith("open-url"),
    async (route) => {
      opened.push(JSON.parse(route.request().postData() ?? "{}").url);
      await route.fulfill({ status: 200, contentType: "application/json", body: "null" });
    },
  );
  try {
    await openPage(page, server);
    await openComputerPage(page, "Updates");
    await expect(page.locator(".settings-version")).toHaveText(version);
    // The update host answers that nothing newer is out.
    await page.route(
      (url) => url.pathname.endsWith("updater%3Acheck"),
      (route) => route.fulfill({ status: 200, contentType: "application/json", body: "null" }),
    );
    await page.getByRole("button", { name: /Check for updates/ }).click();
    await expect(page.getByRole("status").filter({ hasText: "You're on the latest version." })).toBeVisible();
    await noSeriousViolations(page, ".settings-window", "Updates");

    await nav(page).getByRole("link", { name: "Updates" }).focus();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect(title(page)).toHaveText("Help");
    const guides = page.getByRole("list", { name: "Guides" });
    await expect(guides.getByRole("button")).toHaveCount(6);
    await expect(guides.getByRole("button", { name: "Running your workspace" })).toHaveCount(0);
    const guide = guides.getByRole("button", { name: "Finding your way around" });
    const address = (await guide.getAttribute("title")).replace(/^Opens the website: /, "");
    expect(address).toMatch(/\/docs\/working-with-your-channels#finding-your-way-around$/);
    await guide.focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => opened).toEqual([address]);
    await noSeriousViolations(page, ".settings-window", "Help");

    await page.getByRole("button", { name: "Show the walkthrough again" }).focus();
    await page.keyboard.press("Enter");
    await expect(dialog(page)).toHaveCount(0);
    await expect(page.locator(".walkthrough")).toBeVisible();
    await expect(page.locator(".walkthrough")).toContainText(/Step 1 of \d+/);
    // Its choices are the page's buttons, Next on the accent, not the browser's grey bevel.
    const looks = await page
      .locator(".walkthrough-actions button")
      .evaluateAll((all) =>
        all.map((b) => [b.textContent, getComputedStyle(b).borderTopLeftRadius, getComputedStyle(b).fontFamily]),
      );
    const font = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
    for (const [name, radius, family] of looks) expect([name, radius !== "0px", family]).toEqual([name, true, font]);
    await expect(page.locator(".walkthrough-next")).not.toHaveCSS("background-color", "rgb(239, 239, 239)");
    await noSeriousViolations(page, ".walkthrough", "the walkthrough");
  } finally {
    await server.stop();
  }
});

test("a signed-in account's workspace lists its channel here and the one to download", async ({ page }) => {
  const { standin, org } = await standinWithAcme();
  const server = await startServe();
  try {
    for (const name of ["Plans", "Travel"]) {
      const vault = standin.state.addVault({ organizationId: org.id, name });
      standin.state.addNote({ vaultId: vault.id, relPath: `${name}.md` });
    }
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    await expect(page.locator(".sidebar-header .sync-chip")).toHaveText("In sync", { timeout: 30_000 });

    await page.getByRole("button", { name: "Channel settings" }).focus();
    await page.keyboard.press("Enter");
    await expect(dialog(page)).toBeVisible();
    const home = nav(page).getByRole("link", { name: "Workspaces and channels", exact: true });
    await home.focus();
    await page.keyboard.press("Enter");
    await expect(title(page)).toHaveText("Workspaces and channels on this computer");

    const card = page.getByRole("article", { name: "Acme" });
    await expect(card).toContainText("ada@example.com · 1 of 2 channels here · Synced");
    const rows = card.getByRole("list", { name: "Channels of Acme" }).getByRole("listitem");
    await expect(rows).toHaveCount(2);
    await expect(rows.nth(0)).toContainText(/^Plans Open now .*Synced · .*Plans More$/);
    await expect(rows.nth(1)).toContainText("Travel Not on this computer. Download it to read it here.");
    await noSeriousViolations(page, ".settings-window", "Workspaces and channels, signed in");

    await rows.nth(0).getByRole("button", { name: "More for Plans" }).focus();
    await page.keyboard.press("Enter");
    const more = page.getByRole("menu", { name: "Plans channel menu" });
    await expect(more.getByRole("menuitem")).toHaveText([
      "Channel settings",
      "See files that stay here",
      "Show the folder",
      "Change folder…",
      "Rename folder…",
      "Remove from this computer…",
    ]);
    await expect(more.getByRole("menuitem", { name: "Channel settings" })).toBeFocused();
    await page.keyboard.press("Enter");
    await expect(title(page)).toHaveText("General");
    await home.focus();
    await page.keyboard.press("Enter");

    await card.getByRole("button", { name: "Workspace settings" }).focus();
    await page.keyboard.press("Enter");
    await expect(title(page)).toHaveText("Overview");
    await home.focus();
    await page.keyboard.press("Enter");
    await expect(title(page)).toHaveText("Workspaces and channels on this computer");

    await rows.nth(1).getByRole("button", { name: "Download" }).focus();
    await page.keyboard.press("Enter");
    const where = page.getByRole("dialog", { name: "Download Travel to this computer" });
    await expect(where).toBeVisible({ timeout: 20_000 });
    // The prompt comes over the settings window, where the person can answer it.
    await where.getByRole("button", { name: "Download here" }).click({ trial: true, timeout: 5_000 });
  } finally {
    await server.stop();
    await standin.stop();
  }
});

test("Kept on this computer lists the workspace kept here with its channel, and a folder in no channel asks before it is deleted and leaves the list", async ({
  page,
}) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tavlen-computer-"));
  const server = await startServe({ home });
  try {
    const parent = path.join(home, "Documents");
    const loose = path.join(parent, "Loose");
    fs.mkdirSync(loose, { recursive: true });
    fs.writeFileSync(path.join(loose, "Idea.md"), "# Idea\n");
    await server.ok("open_vault", { path: loose });
    const workspace = await server.ok("create_local_workspace", { parent, name: "Team", channel: "Notes" });
    const notes = workspace.channels[0].path;
    fs.writeFileSync(path.join(notes, "Plan.md"), "# Plan\n");
    await server.ok("open_vault", { path: notes });
    await openPage(page, server);
    await openComputerPage(page, "Workspaces and channels");

    const section = page.getByRole("region", { name: "Kept on this computer" });
    await expect(section).toContainText("Workspaces that live only on this computer.");
    const team = section.getByRole("article", { name: "Team" });
    await expect(team).toContainText("Kept on this computer · 1 channel · No sync");
    // Each row leads with the folder's icon, its initials.
    await expect(team.getByRole("listitem").locator(".folder-face")).toHaveText("NO");
    await expect(team.getByRole("listitem")).toHaveText(new RegExp(`^NONotes Open now Kept on this computer · ${notes} Open$`));
    const strays = section.getByRole("list", { name: "Folders in no channel" }).getByRole("listitem");
    await expect(section).toContainText("On this computer (1)");
    await expect(strays.locator(".folder-face")).toHaveText("LO");
    await expect(strays).toHaveText(/^LOLoose · Kept on this computer/);
    await noSeriousViolations(page, ".settings-window", "Kept on this computer");

    await strays.getByRole("button", { name: "Delete" }).focus();
    await page.keyboard.press("Enter");
    const ask = strays.getByRole("group", { name: "Delete Loose" });
    await expect(ask).toContainText("Delete this channel?");
    await ask.getByRole("button", { name: "Cancel" }).focus();
    await page.keyboard.press("Enter");
    await expect(ask).toHaveCount(0);

    await strays.getByRole("button", { name: "Remove" }).focus();
    await page.keyboard.press("Enter");
    await expect(strays).toHaveCount(0);
    expect(fs.existsSync(path.join(loose, "Idea.md")), "its files stay on disk").toBe(true);
    const recent = await server.ok("get_recent_vaults", {});
    expect(recent.map((r) => r.path)).not.toContain(loose);

    // The kept workspace's settings open on its overview.
    await team.getByRole("button", { name: "Workspace settings" }).focus();
    await page.keyboard.press("Enter");
    await expect(title(page)).toHaveText("Overview");
    await expect(page.locator(".settings-page-head .settings-crumb")).toContainText("Team");
  } finally {
    await server.stop();
  }
});

/** Focuses `target` and presses Enter on it. */
async function enter(page, target) {
  await target.focus();
  await page.keyboard.press("Enter");
}

/** Opens the settings from the channel's settings button at Workspaces and channels. */
async function openWorkspacesPage(page) {
  await enter(page, page.getByRole("button", { name: "Channel settings" }));
  await enter(
    page,
    nav(page).getByRole("link", {
      name: "Workspaces and channels",
      exact: true,
    }),
  );
  await expect(title(page)).toHaveText("Workspaces and channels on this computer");
}

test("two accounts signed in here each list their workspaces; another account's channel is downloaded and opened as that account, and asks for its sign-in once it ends", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  const bob = standin.state.addUser({ email: "bob@example.com", name: "Bob" });
  const bravo = standin.state.addOrg({ name: "Bravo", ownerId: bob.id });
  // Bob is in Acme too, with nothing in it shared with him: his own card of Acme is empty.
  standin.state.addMember(org.id, bob.id);
  const plans = standin.state.addVault({
    organizationId: org.id,
    name: "Plans",
  });
  standin.state.addNote({ vaultId: plans.id, relPath: "Plans.md" });
  const books = standin.state.addVault({
    organizationId: bravo.id,
    name: "Books",
  });
  standin.state.addNote({ vaultId: books.id, relPath: "Reading.md" });
  const server = await startServe();
  try {
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    await expect(page.locator(".sidebar-header .sync-chip")).toHaveText("In sync", { timeout: 30_000 });

    // Bob is added from the accounts surface; Ada stays on screen.
    await enter(page, page.getByRole("button", { name: "Channel settings" }));
    await enter(page, nav(page).getByRole("link", { name: "Add an account" }));
    standin.state.browserUser = bob;
    await enter(
      page,
      dialog(page).getByRole("button", {
        name: "Sign in with another account",
      }),
    );
    const adding = page.getByRole("dialog", {
      name: "Sign in with another account",
    });
    await enter(page, adding.getByRole("button", { name: /Continue with Google/ }));
    await expect(adding).toBeHidden({ timeout: 20_000 });
    if (await dialog(page).isVisible()) await page.keyboard.press("Escape");
    await expect(dialog(page)).toHaveCount(0);

    await openWorkspacesPage(page);
    const cards = dialog(page).getByRole("article");
    await expect(cards).toHaveCount(3, { timeout: 20_000 });
    await expect(cards.nth(0)).toHaveAccessibleName("Acme · ada@example.com");
    await expect(cards.nth(0)).toContainText("ada@example.com · 1 channel here · Synced");
    await expect(cards.nth(1)).toHaveAccessibleName("Acme · bob@example.com");
    await expect(cards.nth(1)).toContainText("Nothing in Acme is shared with you yet.");
    const bravoCard = page.getByRole("article", { name: "Bravo" });
    await expect(bravoCard).toContainText("bob@example.com · 0 of 1 channel here");
    await expect(bravoCard.getByRole("listitem")).toHaveText(
      /^Books Not on this computer\. Download it to read it here\./,
    );
    await noSeriousViolations(page, ".settings-window", "Your workspaces with two accounts");

    // Downloading Bob's channel puts Bob on screen first.
    await enter(page, bravoCard.getByRole("button", { name: "Download" }));
    const where = page.getByRole("dialog", {
      name: /^Where should Bravo live on this computer\?$/,
    });
    const download = page.getByRole("dialog", {
      name: "Download Books to this computer",
    });
    await expect(where.or(download)).toBeVisible({ timeout: 20_000 });
    if (await where.isVisible()) await enter(page, where.getByRole("button", { name: "Use this folder" }));
    await enter(page, download.getByRole("button", { name: "Download here" }));
    await expect(page.locator(".sidebar-header .sidebar-channel-name")).toHaveText("Books", { timeout: 30_000 });
    await expect(page.getByRole("button", { name: /^Bob/ })).toBeVisible();
    await expect(page.locator(".sidebar-header .sync-chip")).toHaveText("In sync", { timeout: 30_000 });

    // Ada's channel, seen from Bob: Open switches back to Ada and opens it; Bob's keeps syncing here.
    await openWorkspacesPage(page);
    const bobsBooks = page.getByRole("article", { name: "Bravo" }).getByRole("listitem");
    await expect(bobsBooks).toContainText(/^Books Open now/);
    const adasPlans = page.getByRole("article", { name: "Acme · ada@example.com" }).getByRole("listitem");
    await expect(adasPlans).toContainText(/^Plans .*Synced/);
    await expect(adasPlans.getByRole("button", { name: "More for Plans" })).toBeVisible();
    await enter(page, adasPlans.getByRole("button", { name: "Open Plans", exact: true }));
    await expect(page.locator(".sidebar-header .sidebar-channel-name")).toHaveText("Plans", { timeout: 30_000 });
    await expect(page.getByRole("button", { name: /^Ada/ })).toBeVisible();

    // Bob's sign-in ends on the server: his channel here pauses, and Sign in as Bob puts him on
    // screen and asks for his sign-in, the window giving way to it.
    for (const [token, session] of standin.state.sessions)
      if (session.userId === bob.id) standin.state.expireSession(token);
    standin.channels.close(4001, "session ended", books.id);
    await openWorkspacesPage(page);
    const paused = page.getByRole("article", { name: "Bravo" }).getByRole("listitem");
    await expect(paused).toContainText("Paused", { timeout: 30_000 });
    await expect(paused).toContainText("Its account, bob@example.com, is signed out here.");
    await enter(page, paused.getByRole("button", { name: "Sign in as bob@example.com" }));
    await expect(dialog(page)).toHaveCount(0);
    await expect(page.getByRole("dialog", { name: "Sign in again as bob@example.com" })).toBeVisible({
      timeout: 20_000,
    });
  } catch (error) {
    console.log(consoleLines.map((l) => `${l.type} ${l.text}`).join("\n"));
    throw error;
  } finally {
    await server.stop();
    await standin.stop();
  }
});

test("a channel closed before its first sync finished says to open it, and Open finishes setting it up", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  const notes = standin.state.addVault({ organizationId: org.id, name: "Notes" });
  standin.state.addNote({ vaultId: notes.id, relPath: "Welcome.md" });
  const server = await startServe();
  try {
    await signInOnPage(page, server, standin);
    // The channel's first sync waits for its note list, which the server holds back until the
    // channel is closed: nothing records the channel's account meanwhile.
    const hold = standin.faults.set("GET /api/notes", {
      silent: true,
      match: (call) => call.query.get("vaultId") === notes.id,
    });
    await downloadFromPicker(page, "Notes");
    // A note put in the folder meanwhile: a folder that holds something is left for the person to
    // finish (an empty one is finished in the background).
    const folder = path.join(server.home, "Acme", "Notes");
    fs.writeFileSync(path.join(folder, "Ideas.md"), "# Ideas\n");
    await expect(page.locator('[role="treeitem"][data-path="Ideas.md"]')).toBeVisible();
    await enter(page, page.getByRole("button", { name: /^Ada/ }));
    const close = page.getByRole("menuitem", { name: /Close channel/ });
    for (let i = 0; i < 20 && !(await close.evaluate((el) => el === document.activeElement)); i++)
      await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect(page.getByRole("region", { name: "Your channels" })).toBeVisible({ timeout: 20_000 });
    hold();

    await enter(page, page.getByRole("button", { name: "App settings" }));
    await expect(title(page)).toHaveText("Workspaces and channels on this computer", { timeout: 20_000 });
    const cards = dialog(page).getByRole("article");
    await expect(cards).toHaveCount(1);
    await expect(cards).toContainText("ada@example.com · 1 channel here · Not syncing", { timeout: 30_000 });
    const row = cards.getByRole("listitem");
    await expect(row).toContainText("Open it to finish setting it up.");
    await enter(page, row.getByRole("button", { name: "Open Notes", exact: true }));
    await expect(page.locator(".sidebar-header .sidebar-channel-name")).toHaveText("Notes", { timeout: 30_000 });
    await expect(page.locator(".sidebar-header .sync-chip")).toHaveText("In sync", { timeout: 30_000 });
    // The note the person put there is on the server with the channel's own.
    await expect
      .poll(() => standin.state.notesOf(notes.id).map((n) => n.relPath).sort())
      .toEqual(["Ideas.md", "Welcome.md"]);
    expect(fs.existsSync(path.join(folder, "Welcome.md"))).toBe(true);
  } catch (error) {
    console.log(consoleLines.map((l) => `${l.type} ${l.text}`).join("\n"));
    throw error;
  } finally {
    await server.stop();
    await standin.stop();
  }
});

/** Opens the menu `menu` from its button `opener` and chooses its entry `name`, by keys. */
async function chooseFromMenu(page, opener, menu, name) {
  await opener.focus();
  await page.keyboard.press("Enter");
  const entry = menu.getByRole("menuitem", { name, exact: true });
  for (let i = 0; i < 8 && !(await entry.evaluate((el) => el === document.activeElement)); i++)
    await page.keyboard.press("ArrowDown");
  await expect(entry).toBeFocused();
  await page.keyboard.press("Enter");
}

test("a workspace's folder for new channels is chosen, and a channel's folder here renamed, moved and removed from this computer", async ({ page }) => {
  const { standin, org } = await standinWithAcme();
  const server = await startServe();
  try {
    const vault = standin.state.addVault({ organizationId: org.id, name: "Plans" });
    standin.state.addNote({ vaultId: vault.id, relPath: "Plan.md" });
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    await expect(page.locator(".sidebar-header .sync-chip")).toHaveText("In sync", { timeout: 30_000 });

    await page.getByRole("button", { name: "Channel settings" }).focus();
    await page.keyboard.press("Enter");
    const home = nav(page).getByRole("link", { name: "Workspaces and channels", exact: true });
    await home.focus();
    await page.keyboard.press("Enter");
    const row = page.getByRole("article", { name: "Acme" }).getByRole("listitem").first();
    const state = row.locator(".sync-row-state");
    await expect(state).toContainText("Plans");
    const folder = (await state.textContent()).split(" · ").pop().trim();
    const note = fs.readFileSync(path.join(folder, "Plan.md"), "utf8");
    const more = row.getByRole("button", { name: "More for Plans" });
    // The folder dialog answers `picked`; the folders it was asked to start at are kept.
    let picked = null;
    const asked = [];
    await page.route(/\/ipc\/pick_folder$/, (route) => {
      asked.push(JSON.parse(route.request().postData() ?? "{}").start);
      return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(picked) });
    });

    // The workspace's folder for new channels: a channel's folder is refused, another folder is
    // recorded, and the channel here stays where it is.
    const card = page.getByRole("article", { name: "Acme" });
    const workspaceFolder = card.locator(".workspace-folder");
    await expect(workspaceFolder).toContainText(`Folder for its new channels: ${path.dirname(folder)}`);
    picked = folder;
    await workspaceFolder.getByRole("button", { name: "Change folder…" }).focus();
    await page.keyboard.press("Enter");
    await expect(workspaceFolder.getByRole("alert")).toHaveText(
      "That is a channel's folder, or inside one. A workspace's folder holds its channels, so choose a folder that is not one.",
    );
    picked = path.join(server.home, "Work", "Acme");
    fs.mkdirSync(picked, { recursive: true });
    await page.keyboard.press("Enter");
    await expect(workspaceFolder).toContainText(`Folder for its new channels: ${picked}`);
    await expect(workspaceFolder.getByRole("alert")).toHaveCount(0);
    expect(asked).toEqual([path.dirname(folder), path.dirname(folder)]);
    expect(fs.readFileSync(path.join(folder, "Plan.md"), "utf8")).toBe(note);
    await expect(state).toContainText(folder);
    asked.length = 0;
    const menu = page.getByRole("menu", { name: "Plans channel menu" });

    // Rename: an empty name is refused and Escape cancels without closing the window.
    await chooseFromMenu(page, more, menu, "Rename folder…");
    const field = row.getByRole("textbox", { name: "Folder name" });
    await expect(field).toBeFocused();
    await expect(field).toHaveValue("Plans");
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Enter");
    await expect(row.getByRole("alert")).toHaveText("A folder needs a name.");
    await noSeriousViolations(page, ".settings-window", "renaming a channel's folder");
    await page.keyboard.press("Escape");
    await expect(field).toHaveCount(0);
    await expect(dialog(page)).toBeVisible();
    await expect(more).toBeFocused();

    await chooseFromMenu(page, more, menu, "Rename folder…");
    await expect(field).toBeFocused();
    await page.keyboard.press("End");
    await page.keyboard.type(" 2027");
    await page.keyboard.press("Enter");
    const renamed = path.join(path.dirname(folder), "Plans 2027");
    await expect(page.locator(".settings-status")).toHaveText(`The folder on this computer is now ${renamed}`, {
      timeout: 20_000,
    });
    expect(fs.existsSync(folder)).toBe(false);
    expect(fs.readFileSync(path.join(renamed, "Plan.md"), "utf8")).toBe(note);
    await expect(state).toContainText(renamed);

    // Move into another folder, the one the folder dialog answers.
    const into = path.join(server.home, "Elsewhere");
    fs.mkdirSync(into);
    picked = into;
    await chooseFromMenu(page, more, menu, "Change folder…");
    const moved = path.join(into, "Plans 2027");
    await expect(page.locator(".settings-status")).toContainText(`The folder on this computer is now ${moved}.`, {
      timeout: 20_000,
    });
    expect(asked).toEqual([path.dirname(folder)]);
    await expect(more, "focus stays on the row's menu button").toBeFocused();
    expect(fs.existsSync(renamed)).toBe(false);
    expect(fs.existsSync(path.join(moved, "Plan.md"))).toBe(true);
    await expect(state).toContainText(moved);

    // Moving it into itself is refused, and the folder stays.
    picked = moved;
    await chooseFromMenu(page, more, menu, "Change folder…");
    await expect(page.getByRole("region", { name: "Your workspaces" }).getByRole("alert")).toBeVisible({
      timeout: 20_000,
    });
    expect(fs.existsSync(path.join(moved, "Plan.md"))).toBe(true);

    // Removing it from this computer asks over the settings window; the folder stays on disk.
    await chooseFromMenu(page, more, menu, "Remove from this computer…");
    const confirm = page.getByRole("dialog", { name: "Remove Plans from this computer?" });
    await expect(confirm).toBeVisible();
    await confirm.getByRole("button", { name: "Remove from this computer" }).click({ trial: true, timeout: 5_000 });
    await noSeriousViolations(page, ".settings-window", "removing a channel from this computer");
    await page.keyboard.press("Escape");
    await expect(confirm).toHaveCount(0);
    await expect(dialog(page)).toBeVisible();
    await chooseFromMenu(page, more, menu, "Remove from this computer…");
    await confirm.getByRole("button", { name: "Remove from this computer" }).focus();
    await page.keyboard.press("Enter");
    await expect(confirm).toHaveCount(0, { timeout: 20_000 });
    await expect(page.getByRole("article", { name: "Acme" }).getByRole("listitem")).toHaveText(
      ["Plans Not on this computer. Download it to read it here. Download"],
      { timeout: 20_000 },
    );
    expect(fs.readFileSync(path.join(moved, "Plan.md"), "utf8")).toBe(note);
  } finally {
    await server.stop();
    await standin.stop();
  }
});

// Where the settings window opens for each way a person asks for it, on the shipped page signed in
// to the stand-in as Ada, owner of Team, with its channel Notes downloaded: every way is driven
// from the keyboard (the start screen's App settings too, before any channel is open), the window
// lands on the surface and page asked for, and Escape gives focus back to where the request came
// from. Inside the window, Escape in a confirmation closes only the
// confirmation. On its test page, a request the window does not know shows nothing. Axe finds no
// serious violations on each surface.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, expect, checkInBothThemes, openPage, openTestPage, startTestPagesServe, noSeriousViolations } from "./fixtures.mjs";
import { downloadFromPicker, signInOnPage } from "./signInPage.mjs";
import { startServe } from "../host/support.mjs";
import { startStandin } from "../standin/server.mjs";

const dialog = (page) => page.getByRole("dialog", { name: "Settings" });
const title = (page) => page.locator("#settings-page-title");
const crumb = (page) => page.locator(".settings-page-head .settings-crumb");

/** Opens the menu behind `opener` with Enter and chooses `item` with the arrow keys and Enter. */
async function chooseFromMenu(page, opener, item) {
  await opener.focus();
  await page.keyboard.press("Enter");
  const menu = page.getByRole("menu");
  await expect(menu).toBeVisible();
  const wanted = menu.getByRole("menuitem", { name: item });
  for (let i = 0; i < 30 && !(await wanted.evaluate((e) => e === document.activeElement)); i++)
    await page.keyboard.press("ArrowDown");
  await expect(wanted).toBeFocused();
  await page.keyboard.press("Enter");
}

test("each way of asking opens its surface and page, from the keyboard", async ({ page }, testInfo) => {
  test.slow();
  const standin = await startStandin();
  const state = standin.state;
  const ada = state.addUser({ email: "ada@example.test", name: "Ada" });
  const org = state.addOrg({ name: "Team", ownerId: ada.id });
  state.addVault({ organizationId: org.id, name: "Notes" });
  const server = await startServe();
  try {
    await signInOnPage(page, server, standin);
    // With no channel open, the start screen's App settings open the window on this computer.
    const appSettings = page.getByRole("button", { name: "App settings" });
    await appSettings.focus();
    await page.keyboard.press("Enter");
    await expect(title(page)).toHaveText("Workspaces and channels on this computer");
    await expect(page.getByRole("navigation", { name: "Settings pages" }).locator(".settings-group-label")).toHaveText([
      "This computer",
      "Accounts",
      "Workspace: Team",
    ]);
    await page.keyboard.press("Escape");
    await expect(dialog(page)).toHaveCount(0);
    await expect(appSettings).toBeFocused();
    await downloadFromPicker(page, "Notes", "Team");

    const account = page.getByRole("button", { name: /^Ada/ });
    const workspace = page.locator(".workspace-menu-button");
    const search = page.getByRole("button", { name: "Search", exact: true });
    const press = (opener, keys) => async () => {
      await opener.focus();
      await page.keyboard.press(keys);
    };
    const cases = [
      { how: "Ctrl+,", from: search, ask: press(search, "Control+Comma"), crumb: "This computer", title: "Workspaces and channels on this computer" },
      { how: "the account menu's Settings", from: account, ask: () => chooseFromMenu(page, account, /^Settings/), crumb: "This computer", title: "Workspaces and channels on this computer" },
      { how: "the account menu's Help", from: account, ask: () => chooseFromMenu(page, account, /^Help/), crumb: "This computer", title: "Help" },
      { how: "the account menu's You in Team", from: account, ask: () => chooseFromMenu(page, account, /^You in Team/), crumb: "Workspace › Team", title: "You in Team" },
      { how: "the workspace menu's settings", from: workspace, ask: () => chooseFromMenu(page, workspace, /^Workspace settings/), crumb: "Workspace › Team", title: "Overview" },
      { how: "the channel's settings button", from: page.getByRole("button", { name: "Channel settings" }), crumb: "Channel › Notes", title: "General" },
      { how: "the sync chip", from: page.locator(".sidebar-header .sync-chip"), crumb: "Channel › Notes", title: "Sync" },
    ];
    for (const c of cases) {
      await (c.ask ?? press(c.from, "Enter"))();
      await expect(dialog(page), c.how).toBeVisible();
      await expect(title(page), c.how).toHaveText(c.title);
      await expect(crumb(page), c.how).toHaveText(c.crumb);
      const nav = page.getByRole("navigation", { name: "Settings pages" });
      await expect(nav.locator("[aria-current='page']"), `${c.how}: the navigation marks the page`).toHaveText(
        c.title === "Workspaces and channels on this computer" ? "Workspaces and channels" : c.title,
      );
      await expect(page.getByRole("button", { name: /Close settings/ }), c.how).toBeFocused();
      await page.keyboard.press("Escape");
      await expect(dialog(page), c.how).toHaveCount(0);
      await expect(c.from, `${c.how}: focus goes back`).toBeFocused();
    }

    // Every surface is in the navigation; the accounts surface holds Ada's pages.
    await press(search, "Control+Comma")();
    const nav = page.getByRole("navigation", { name: "Settings pages" });
    await expect(nav.locator(".settings-group-label")).toHaveText(["This computer", "Accounts", "Workspace: Team", "Channel: Notes"]);
    await expect(nav.getByRole("link")).toHaveText([
      "Workspaces and channels", "Appearance", "Notifications", "Updates", "Help",
      "Account and sign-in", "AI connector", "Add an account",
      "You in Team", "Overview", "People", "Channel defaults", "Leave or delete",
      "General", "Who can open it", "AI access", "History", "Import and export", "Sync",
    ]);
    // Every page of the navigation, in the light and the dark theme.
    const links = await nav.getByRole("link").allTextContents();
    for (const [i, name] of links.entries()) {
      const link = nav.getByRole("link", { name, exact: true });
      await link.focus();
      await page.keyboard.press("Enter");
      await expect(link, name).toHaveAttribute("aria-current", "page");
      await checkInBothThemes(page, testInfo, ".settings-window", `settings-${i}`);
    }
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "light"));

    // Tab stays in the window: back from its first control to its last, and on again to the first.
    const closeButton = page.getByRole("button", { name: /Close settings/ });
    await closeButton.focus();
    await page.keyboard.press("Shift+Tab");
    expect(await page.evaluate(() => document.activeElement?.closest(".settings-window") != null)).toBe(true);
    await expect(closeButton).not.toBeFocused();
    await page.keyboard.press("Tab");
    await expect(closeButton).toBeFocused();

    await nav.getByRole("link", { name: "Account and sign-in" }).focus();
    await page.keyboard.press("Enter");
    await expect(title(page)).toHaveText("Account and sign-in");
    await expect(crumb(page)).toHaveText("Accounts › ada@example.test");
    await expect(dialog(page).getByRole("navigation"), "the window's navigation only").toHaveCount(1);
    await noSeriousViolations(page, ".settings-window", "accounts");

    // Escape in a confirmation inside the window closes only the confirmation.
    const signOut = page.getByRole("button", { name: "Sign out of ada@example.test…" });
    await signOut.focus();
    await page.keyboard.press("Enter");
    const confirm = page.getByRole("dialog", { name: "Sign out of ada@example.test?" });
    await expect(confirm).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(confirm).toHaveCount(0);
    await expect(dialog(page), "the window stays").toBeVisible();
    await expect(title(page)).toHaveText("Account and sign-in");

    for (const [name, where] of [["Channel defaults", "workspace"], ["Sync", "channel"]]) {
      await nav.getByRole("link", { name }).focus();
      await page.keyboard.press("Enter");
      await expect(title(page)).toHaveText(name);
      await expect(title(page)).toBeFocused();
      await noSeriousViolations(page, ".settings-window", where);
    }
    await page.keyboard.press("Escape");
    await expect(dialog(page)).toHaveCount(0);
  } finally {
    await server.stop();
    await standin.stop();
  }
});

test("signed out, the sign-in card's App settings opens this computer, and the card and the sign-in dialog read well in both themes", async ({
  page,
}, testInfo) => {
  const standin = await startStandin();
  const server = await startServe();
  try {
    await server.ok("set_server_url", { url: standin.url });
    await openPage(page, server);
    const card = page.getByRole("region", { name: "Sign in" });
    await expect(card.getByRole("button", { name: /Continue with Google/ })).toBeVisible({ timeout: 20_000 });
    await checkInBothThemes(page, testInfo, ".sign-in-card", "sign-in-card");
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "light"));

    const appSettings = card.getByRole("button", { name: "App settings" });
    await appSettings.focus();
    await page.keyboard.press("Enter");
    await expect(title(page)).toHaveText("Workspaces and channels on this computer");
    await expect(crumb(page)).toHaveText("This computer");
    await expect(page.getByRole("button", { name: /Close settings/ })).toBeFocused();
    await page.keyboard.press("Escape");
    await expect(dialog(page)).toHaveCount(0);
    await expect(appSettings).toBeFocused();

    const signIn = page.getByRole("button", { name: "Sign in or create an account" });
    await signIn.focus();
    await page.keyboard.press("Enter");
    const box = page.getByRole("dialog", { name: "Welcome back" });
    await expect(box.getByRole("textbox", { name: "Email" })).toBeFocused({ timeout: 20_000 });
    // Remembering the email is a switch one sees and turns with the keyboard.
    const remember = box.getByRole("switch", { name: "Remember email address" });
    await expect(box.locator(".switch-track")).toBeVisible();
    const was = await remember.isChecked();
    await remember.focus();
    await page.keyboard.press("Space");
    await expect(remember).toBeChecked({ checked: !was });
    await checkInBothThemes(page, testInfo, '[role="dialog"]', "sign-in-dialog");
    await page.keyboard.press("Escape");
    await expect(box).toHaveCount(0);
  } finally {
    await server.stop();
    await standin.stop();
  }
});

test("a request the window does not know shows nothing and warns once", async ({ page }) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tavlen-settings-requests-"));
  const folder = path.join(home, "Notes");
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, "a.md"), "a");
  // TAVLEN_TEST_PAGES points the door at test pages built elsewhere than frontend/dist-test.
  const pages = process.env.TAVLEN_TEST_PAGES;
  const door = await startTestPagesServe({ home, env: pages ? { TAVLEN_TEST_PAGES: pages } : {} });
  const warnings = [];
  page.on("console", (message) => {
    if (message.type() === "warning" && message.text().includes("refused")) warnings.push(message.text());
  });
  try {
    const ask = JSON.stringify({ kind: "app-settings", tab: "printer" });
    await openTestPage(page, door, "settings", `&${new URLSearchParams({ ask, tab: "sync", folder, kept: "1" })}`);
    for (const button of ["Ask for a dialog", "Ask for a channel tab"]) {
      await page.getByRole("button", { name: button }).focus();
      await page.keyboard.press("Enter");
    }
    await expect.poll(() => warnings).toEqual([
      '[dialogs] refused a dialog request: no page "printer" in the computer settings',
      '[settings] refused a settings request: no page "sync" in the channel settings',
    ]);
    await expect(dialog(page)).toHaveCount(0);
    // A known request after them still opens.
    await page.getByRole("button", { name: "Open settings" }).click();
    await expect(title(page)).toHaveText("General");
  } finally {
    await door.stop();
  }
});

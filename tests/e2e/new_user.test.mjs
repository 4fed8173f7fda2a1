// A new person, as they would go, on real hosts with fresh homes and the sync server stand-in:
// from the offline start screen to an account of their own, a workspace and a synced channel,
// then the same account on a second computer editing one note with the first; and a workspace
// kept on this computer turned into a synced one from its card on the start screen. Every step is
// taken with the keyboard, and no step shows the host's or the server's raw error text.
import fs from "node:fs";
import path from "node:path";
import { test, expect, keepSecretsInTheTest, openPage } from "./fixtures.mjs";
import { startStandin } from "../standin/server.mjs";
import { startServe } from "../host/support.mjs";
import { treeItem } from "./channelOnPage.mjs";
import { filesNamed } from "./filesOnDisk.mjs";

const EMAIL = "nell@example.com";
const PASSWORD = "a-long-password";

/** Texts that only a host or server failure would put on screen. */
const RAW =
  /keychain (set|get|delete|entry) \(|session-v3:|dbus|invalid args|Error spawning|HTTP \d{3}|\{"/;

/** Fails when the page shows raw failure text anywhere. */
async function noRawText(page) {
  expect(await page.locator("#root").innerText()).not.toMatch(RAW);
}

/** The start screen's way in: the sign-in dialog, the stand-in as the person's own server, then sign up or in. */
async function askToSignIn(page, standin, { signUp }) {
  await page
    .getByRole("button", { name: "Sign in or create an account" })
    .press("Enter");
  const dialog = page.getByRole("dialog");
  await expect(
    dialog.getByRole("heading", { name: "Where do your notes live?" }),
  ).toBeVisible();
  await dialog.getByRole("button", { name: /^Your own server/ }).press("Enter");
  await dialog.getByLabel("Server address").pressSequentially(standin.url);
  await dialog.getByLabel("Server address").press("Enter");
  if (signUp) {
    await dialog.getByRole("tab", { name: "Sign up" }).press("Enter");
    await dialog
      .getByRole("textbox", { name: "Name" })
      .pressSequentially("Nell");
  }
  await dialog.getByRole("textbox", { name: "Email" }).fill(EMAIL);
  await dialog.getByLabel("Password").fill(PASSWORD);
  await dialog.getByLabel("Password").press("Enter");
  return dialog;
}

/** `askToSignIn`, and the dialog closes once the person is signed in. */
async function signInFromStart(page, standin, options) {
  await expect(await askToSignIn(page, standin, options)).toBeHidden({
    timeout: 20_000,
  });
}

/** Opens the note `name` from the tree with the keyboard; answers its editor. */
async function openFromTree(page, name) {
  await treeItem(page, name).press("Enter");
  await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
    "data-path",
    name,
  );
  return page.locator(".editor-column .cm-content").first();
}

/** Types `text` at the end of `editor`, which then shows it. */
async function typeAtEnd(page, editor, text) {
  await editor.press("Control+End");
  await page.keyboard.type(text, { delay: 30 });
  await expect(editor).toContainText(text.trim());
}

/** The one file of `folder` (searched below it) named `name`. */
function fileIn(folder, name) {
  const found = filesNamed(folder, name);
  expect(found, `${name} under ${folder}`).toHaveLength(1);
  return found[0];
}

test.describe("a new person", () => {
  test.setTimeout(120_000 * (Number(process.env.TAVLEN_TIME_STRETCH) || 1));
  let standin;
  const hosts = [];
  test.beforeEach(async () => (standin = await startStandin()));
  test.afterEach(async ({ consoleLines }, testInfo) => {
    if (testInfo.status !== testInfo.expectedStatus)
      console.log(consoleLines.map((l) => `${l.type} ${l.text}`).join("\n"));
    for (const host of hosts.splice(0)) await host.stop();
    await standin?.stop();
  });
  const freshHost = async (env = {}) => {
    const host = await startServe({ env });
    hosts.push(host);
    return host;
  };

  test("signs up from the offline start screen, makes a workspace and channel, and edits one note from two computers", async ({
    page,
    browser,
  }) => {
    const first = await freshHost();
    await keepSecretsInTheTest(page);
    await openPage(page, first);

    // The default server cannot be reached from here: the card says so, and the way in is still offered.
    const card = page.getByRole("region", { name: "Sign in" });
    await expect(
      card.getByRole("heading", { name: "You’re offline" }),
    ).toBeVisible({ timeout: 20_000 });
    await page.getByRole("button", { name: "App settings" }).press("Enter");
    await expect(page.locator("#settings-page-title")).toBeVisible();
    await expect(page.locator(".settings-crumb").first()).toContainText(
      "This computer",
    );
    await page.getByRole("button", { name: "Close settings" }).press("Enter");
    await expect(page.locator("#settings-page-title")).toBeHidden();

    await signInFromStart(page, standin, { signUp: true });
    await page
      .getByRole("button", { name: "Create a workspace" })
      .press("Enter");
    const box = page.getByRole("dialog", { name: "Create a workspace" });
    await expect(
      box.getByRole("radio", { name: new RegExp(EMAIL) }),
    ).toBeChecked();
    await box.getByRole("button", { name: "Next" }).press("Enter");
    await box.getByLabel("Workspace name").pressSequentially("Acme");
    await box.getByLabel("Workspace name").press("Enter");
    await expect(
      box.getByRole("heading", { name: "Where it lives and how it starts" }),
    ).toBeFocused();
    // The default folder for workspaces is not there yet on a fresh computer: it is made.
    expect(fs.existsSync(path.join(first.home, "tavlen Vaults"))).toBe(false);
    await box.getByRole("button", { name: "Create workspace" }).press("Enter");
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toHaveText("Notes", { timeout: 30_000 });
    await expect(page.locator(".sidebar-header .sync-chip")).toHaveText(
      "In sync",
      { timeout: 30_000 },
    );
    await noRawText(page);

    const orgs = [...standin.state.orgs.values()].filter(
      (o) => o.name === "Acme",
    );
    expect(orgs, "one workspace on the server").toHaveLength(1);
    const channels = [...standin.state.vaults.values()].filter(
      (v) => v.organizationId === orgs[0].id,
    );
    expect(channels.map((v) => v.name)).toEqual(["Notes"]);
    const firstFolder = path.join(first.home, "tavlen Vaults", "Acme", "Notes");
    const note = fileIn(firstFolder, "Welcome.md");
    const relative = path.relative(firstFolder, note).split(path.sep).join("/");

    // The same account on a second computer downloads the channel and edits the same note.
    const second = await freshHost();
    const context = await browser.newContext();
    const other = await context.newPage();
    try {
      await keepSecretsInTheTest(other);
      await openPage(other, second);
      await signInFromStart(other, standin, { signUp: false });
      await other
        .getByRole("region", { name: "Your channels" })
        .getByRole("button", { name: /Notes · Acme/ })
        .press("Enter", { timeout: 20_000 });
      const where = other.getByRole("dialog", {
        name: /^Where should Acme live on this computer\?$/,
      });
      const download = other.getByRole("dialog", {
        name: "Download Notes to this computer",
      });
      await expect(where.or(download)).toBeVisible({ timeout: 20_000 });
      if (await where.isVisible())
        await where
          .getByRole("button", { name: "Use this folder" })
          .press("Enter");
      await download
        .getByRole("button", { name: "Download here" })
        .press("Enter");
      await expect(
        other.locator(".sidebar-header .sidebar-channel-name"),
      ).toHaveText("Notes", { timeout: 30_000 });
      await expect(other.locator(".sidebar-header .sync-chip")).toHaveText(
        "In sync",
        { timeout: 30_000 },
      );

      // One after the other: each edit reaches the other computer's editor before the next.
      const here = await openFromTree(page, relative);
      const there = await openFromTree(other, relative);
      await typeAtEnd(page, here, "\nFrom the first computer.");
      await expect(there).toContainText("From the first computer.", {
        timeout: 30_000,
      });
      await typeAtEnd(other, there, "\nFrom the second computer.");
      await expect(here).toContainText("From the second computer.", {
        timeout: 30_000,
      });
      // Its folder is wherever the second computer proposed; the channel's folder is "Notes".
      const secondNote = path.join(
        second.home,
        String(
          fs
            .readdirSync(second.home, { recursive: true })
            .find((p) => String(p).endsWith(path.join("Notes", relative))),
        ),
      );
      for (const file of [note, secondNote]) {
        await expect
          .poll(() => fs.readFileSync(file, "utf8"), { timeout: 30_000 })
          .toMatch(
            /\nFrom the first computer\.\nFrom the second computer\.\n?$/,
          );
      }
      expect(fs.readFileSync(note, "utf8")).toBe(
        fs.readFileSync(secondNote, "utf8"),
      );
      await noRawText(page);
      await noRawText(other);
      expect(
        [...standin.state.orgs.values()].filter((o) => o.name === "Acme"),
      ).toHaveLength(1);
    } finally {
      await context.close();
    }
  });

  test("turns on sync for a workspace kept on this computer from its card, and its channels reach the server with their notes", async ({
    page,
  }) => {
    const host = await freshHost();
    const parent = path.join(host.home, "Places");
    fs.mkdirSync(parent);
    const kept = await host.ok("create_local_workspace", {
      parent,
      name: "Home Notes",
      channel: "Diary",
    });
    await host.ok("add_local_channel", {
      workspace: kept.path,
      name: "Recipes",
    });
    for (const [channel, note, text] of [
      ["Diary", "Monday.md", "# Monday\n\nRain.\n"],
      ["Recipes", "Soup.md", "# Soup\n\nLeeks.\n"],
    ])
      fs.writeFileSync(path.join(kept.path, channel, note), text);

    await keepSecretsInTheTest(page);
    await openPage(page, host);
    await signInFromStart(page, standin, { signUp: true });
    const card = page.getByRole("group", { name: "Home Notes" });
    await card.getByRole("button", { name: "Turn on sync" }).press("Enter");
    await expect(
      page.getByText("Home Notes syncs now. Open it from your channels."),
    ).toBeVisible({ timeout: 60_000 });
    await noRawText(page);

    const org = [...standin.state.orgs.values()].find(
      (o) => o.name === "Home Notes",
    );
    expect(org).toBeTruthy();
    const channels = [...standin.state.vaults.values()].filter(
      (v) => v.organizationId === org.id,
    );
    expect(channels.map((v) => v.name).sort()).toEqual(["Diary", "Recipes"]);
    for (const [channel, note] of [
      ["Diary", "Monday.md"],
      ["Recipes", "Soup.md"],
    ]) {
      const id = channels.find((v) => v.name === channel).id;
      await expect
        .poll(
          () =>
            [...standin.state.notes.values()]
              .filter((n) => n.vaultId === id)
              .map((n) => n.relPath),
          {
            timeout: 30_000,
          },
        )
        .toContain(note);
    }
    // Each of its channels opens from its tile, synced.
    for (const name of ["Diary", "Recipes"]) {
      const tile = page
        .getByRole("navigation", { name: "Channels in Home Notes" })
        .getByRole("button", { name: new RegExp(`^${name}`) });
      await tile.press("Enter");
      await expect(
        page.locator(".sidebar-header .sidebar-channel-name"),
      ).toHaveText(name, { timeout: 20_000 });
      await expect(page.locator(".sidebar-header .sync-chip")).toHaveText(
        "In sync",
        { timeout: 30_000 },
      );
    }
  });

  test("signing up on a computer with no keychain running says so, and what to do, in a sentence", async ({
    page,
  }) => {
    // No session bus, and none that can be started without a display: the case as found.
    const host = await freshHost({ DBUS_SESSION_BUS_ADDRESS: undefined });
    await openPage(page, host);
    const dialog = await askToSignIn(page, standin, { signUp: true });
    await expect(dialog.getByRole("alert")).toHaveText(
      "No keychain is running on this computer, so Tavlen can't keep you signed in. Start your desktop's keyring, such as GNOME Keyring or KWallet, then sign in again.",
      { timeout: 20_000 },
    );
    await noRawText(page);
    // Back on the start screen, the sign-in card's own App settings opens This computer.
    await page.keyboard.press("Escape");
    await expect(dialog).toBeHidden();
    const card = page.getByRole("region", { name: "Sign in" });
    await card.getByRole("button", { name: "App settings" }).press("Enter");
    await expect(page.locator(".settings-crumb").first()).toContainText(
      "This computer",
    );
  });
});

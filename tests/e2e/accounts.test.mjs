// Accounts on the real page against the stand-in. With two accounts signed in, the account menu
// signs out of both after asking with its consequence confirmation: Cancel and Escape change
// nothing; confirming leaves the page offering a sign-in, with the channel's folder and files still
// on disk. When the session ends with a channel on screen, a press on the tile of a channel not on
// this computer asks for a sign-in, and once it succeeds that channel is offered for download.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { filesNamed } from "./filesOnDisk.mjs";
import {
  downloadFromPicker,
  signInOnPage,
  onHostBeside,
  standinWithAcme,
} from "./signInPage.mjs";

/** The folders under `root` (depth first) that hold a file named `name`. */
const foldersHolding = (root, name) => filesNamed(root, name).map(path.dirname);

test("signing out of all accounts asks first, then signs both out and keeps the folders", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  const bob = standin.state.addUser({ email: "bob@example.com", name: "Bob" });
  const bravo = standin.state.addOrg({ name: "Bravo", ownerId: bob.id });
  standin.state.addVault({ organizationId: bravo.id, name: "Letters" });
  const plans = standin.state.addVault({
    organizationId: org.id,
    name: "Plans",
  });
  const home = standin.state.addNote({ vaultId: plans.id, relPath: "Home.md" });
  standin.docs.setText(home.docId, "Kept through the sign-out.\n");
  await onHostBeside(standin, consoleLines, async (server) => {
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    await expect
      .poll(() => foldersHolding(server.home, "Home.md").length, {
        timeout: 30_000,
      })
      .toBe(1);
    const [folder] = foldersHolding(server.home, "Home.md");

    // Bob signs in beside Ada from the account menu; Ada stays on screen.
    standin.state.browserUser = bob;
    const accountButton = page.getByRole("button", { name: /^Ada/ });
    const menu = page.getByRole("menu", { name: "Account" });
    await accountButton.click();
    await menu
      .getByRole("menuitem", { name: /Sign in with another account/ })
      .click();
    await page
      .getByRole("dialog", { name: "Sign in with another account" })
      .getByRole("button", { name: /Continue with Google/ })
      .click();
    await expect(
      page.getByRole("dialog", { name: "Sign in with another account" }),
    ).toBeHidden({
      timeout: 20_000,
    });
    await accountButton.click();
    await expect(menu.getByRole("menuitemradio")).toHaveText([
      /ada@example\.com/,
      /bob@example\.com/,
    ]);

    const confirm = page.getByRole("dialog", {
      name: "Sign out of all accounts?",
    });
    const onScreen = page.locator(".sidebar-header .sidebar-channel-name");
    const nothingChanged = async () => {
      await expect(confirm).toBeHidden();
      await expect(onScreen).toHaveText("Plans");
      await accountButton.click();
      await expect(menu.getByRole("menuitemradio")).toHaveCount(2);
    };
    await menu
      .getByRole("menuitem", { name: "Sign out of all accounts…" })
      .click();
    await expect(confirm.locator(".verb-lines")).toHaveText(
      [
        "On this computer",
        "Every account's workspaces and channels leave your lists. Folders and files stay where they are.",
        "Other people",
        "Nothing changes for them.",
        "On the server",
        "Nothing is deleted. Sign in again to use them.",
      ].join(""),
    );
    await confirm.getByRole("button", { name: "Cancel" }).click();
    await nothingChanged();

    await menu
      .getByRole("menuitem", { name: "Sign out of all accounts…" })
      .click();
    await expect(confirm).toBeVisible();
    await page.keyboard.press("Escape");
    await nothingChanged();

    await menu
      .getByRole("menuitem", { name: "Sign out of all accounts…" })
      .click();
    await confirm.getByRole("button", { name: "Sign out of all" }).click();
    // The channel and every workspace leave the page, which offers a sign-in.
    await expect(page.getByRole("region", { name: "Sign in" })).toBeVisible({
      timeout: 20_000,
    });
    await expect(page.locator(".sidebar-header")).toHaveCount(0);
    // No workspace's tile is left on the rail, only its Add tile.
    await expect(page.locator(".rail-tile:not(.foot-tile)")).toHaveCount(0);
    await expect(page.getByRole("button", { name: "Add a channel or a workspace" })).toBeVisible();
    await expect(page.getByRole("button", { name: /^(Ada|Bob)/ })).toHaveCount(
      0,
    );
    // Both sessions ended on the server.
    await expect
      .poll(() => [...standin.state.sessions.values()].length, {
        timeout: 20_000,
      })
      .toBe(0);
    // The channel's folder and its note stay on disk.
    expect(fs.readFileSync(path.join(folder, "Home.md"), "utf8")).toBe(
      "Kept through the sign-out.\n",
    );
    expect(fs.existsSync(path.join(folder, ".context"))).toBe(true);
  });
});

test("a channel asked for while signed out is offered once the sign-in succeeds", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, ada, org } = await standinWithAcme();
  const plans = standin.state.addVault({
    organizationId: org.id,
    name: "Plans",
  });
  standin.state.addVault({ organizationId: org.id, name: "Research" });
  const home = standin.state.addNote({ vaultId: plans.id, relPath: "Home.md" });
  standin.docs.setText(home.docId, "Plans at home.\n");
  await onHostBeside(standin, consoleLines, async (server) => {
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");

    const note = page.locator(
      '.sidebar-tree-wrap [role="treeitem"][data-path="Home.md"]',
    );
    await expect(note).toBeVisible({ timeout: 30_000 });
    // The server ends Ada's sessions; opening a note finds out, and the channel stays on screen.
    for (const [token, session] of standin.state.sessions)
      if (session.userId === ada.id) standin.state.expireSession(token);
    await note.click();
    await expect(page.locator(".not-syncing-banner")).toContainText(
      "Signed out. Sign in to continue syncing.",
      {
        timeout: 30_000,
      },
    );

    const column = page.getByRole("navigation", { name: "Channels in Acme" });
    await column.getByRole("button", { name: /^Research/ }).click();
    const signIn = page.getByRole("dialog", { name: "Welcome back" });
    await signIn.getByRole("button", { name: /Continue with Google/ }).click();
    await expect(signIn).toBeHidden({ timeout: 20_000 });
    // Research, and only it, is offered for download, in place of the channel that was open.
    const offer = page.getByRole("region", { name: "Welcome to Acme" });
    await expect(offer.getByRole("checkbox")).toHaveCount(1, {
      timeout: 30_000,
    });
    await expect(
      offer.getByRole("checkbox", { name: /Download Research/ }),
    ).toBeChecked();
    await offer.getByRole("button", { name: "Download 1 channel" }).click();
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toHaveText("Research", { timeout: 30_000 });
  });
});

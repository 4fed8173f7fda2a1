// The page's dialogs are one for the start screen and the channel layout: a dialog stays up, with
// what was chosen or typed in it and the keyboard inside it, while a channel opens under it on the
// start screen or the channel under it closes, and is answered there.
import fs from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures.mjs";
import { writeNote } from "../host/support.mjs";
import { signInOnPage, withPlansNote } from "./signInPage.mjs";
import { withChannelOnPage } from "./channelOnPage.mjs";

test("the workspace folder dialog keeps its choice while a channel opens under it", async ({
  page,
}, testInfo) => {
  test.slow();
  await withPlansNote(async ({ standin, server }) => {
    await signInOnPage(page, server, standin);
    const channels = page.getByRole("region", { name: "Your channels" });
    await channels
      .getByRole("button", { name: /Plans · Acme/ })
      .click({ timeout: 20_000 });
    const where = page.getByRole("dialog", {
      name: "Where should Acme live on this computer?",
    });
    await expect(where).toBeVisible({ timeout: 20_000 });
    const fresh = where.getByRole("radio", { name: /A new folder/ });
    const existing = where.getByRole("radio", {
      name: "A folder you already have",
    });
    await expect(fresh).toBeFocused();
    await page.keyboard.press("ArrowDown");
    await expect(existing).toBeChecked();

    // A folder the host opens by itself: the channel layout comes in under the dialog.
    const other = path.join(server.home, "Loose notes");
    writeNote(other, "Kept.md", "# Kept\n");
    await server.ok("open_vault", { path: other });
    await expect(page.locator(".sidebar-header")).toBeVisible({
      timeout: 20_000,
    });
    await expect(where).toBeVisible();
    await expect(existing).toBeChecked();
    await expect(existing).toBeFocused();
    await page.screenshot({
      path: testInfo.outputPath("workspace-folder-over-channel.png"),
    });

    // Still answered from the keyboard over the channel, and nothing in the opened folder changed.
    await page.keyboard.press("Escape");
    await expect(where).toBeHidden();
    expect(fs.readFileSync(path.join(other, "Kept.md"), "utf8")).toBe(
      "# Kept\n",
    );
  });
});

test("the sign-in dialog keeps the server address typed in it while the channel under it closes", async ({
  page,
}, testInfo) => {
  await withChannelOnPage(page, { "Plan.md": "# Plan\n" }, async (folder) => {
    await page.locator(".shell-foot .profile-button").click();
    await page.getByRole("menuitem", { name: /^Sign in/ }).click();
    const dialog = page.getByRole("dialog", {
      name: "Where do your notes live?",
    });
    await dialog
      .getByRole("button", { name: /^Your own server/ })
      .click({ timeout: 15_000 });
    const address = page.getByRole("dialog").getByRole("textbox");
    await address.fill("https://notes.example.test");

    // The channel's folder goes: the channel closes and the start screen comes in under the dialog.
    fs.rmSync(folder, { recursive: true, force: true });
    await expect(
      page.getByText(/is no longer there\. Nothing was deleted\./),
    ).toBeVisible({ timeout: 20_000 });
    await expect(page.locator(".sidebar-header")).toHaveCount(0);
    await expect(address).toHaveValue("https://notes.example.test");
    await page.screenshot({
      path: testInfo.outputPath("sign-in-over-start.png"),
    });
  });
});

test("one modal dialog at a time: settings from the keys close the atlas, and every way of closing gives focus back", async ({
  page,
}, testInfo) => {
  await withChannelOnPage(page, { "Plan.md": "# Plan\n" }, async () => {
    const row = page.locator('.tree-row[data-tree-path="Plan.md"]');
    const modals = page.locator('[role="dialog"][aria-modal="true"]');
    const atlas = page.getByRole("dialog", { name: "Knowledge atlas" });
    const settings = page.getByRole("dialog", { name: "Settings" });
    const search = page.getByRole("dialog", { name: "Search notes" });

    // Ctrl+, over the atlas: the settings take its place; closed, focus is where it was before the atlas.
    await row.focus();
    await page.keyboard.press("Control+g");
    await expect(atlas).toBeVisible();
    await page.keyboard.press("Control+,");
    await expect(settings).toBeVisible();
    await expect(atlas).toHaveCount(0);
    await expect(modals).toHaveCount(1);
    await page.screenshot({
      path: testInfo.outputPath("settings-from-atlas.png"),
    });
    await page.keyboard.press("Escape");
    await expect(settings).toHaveCount(0);
    await expect(row).toBeFocused();

    // The atlas and search take each other's place from the keys.
    await page.keyboard.press("Control+f");
    await expect(search).toBeVisible();
    await page.keyboard.press("Control+g");
    await expect(atlas).toBeVisible();
    await expect(modals).toHaveCount(1);
    await page.keyboard.press("Escape");
    await expect(modals).toHaveCount(0);
    await expect(row).toBeFocused();

    // Over the settings, the atlas and search keys open nothing.
    await page.keyboard.press("Control+,");
    await expect(settings).toBeVisible();
    for (const key of ["Control+g", "Control+f"])
      await page.keyboard.press(key);
    await expect(modals).toHaveCount(1);
    await page.keyboard.press("Escape");
    await expect(row).toBeFocused();

    // Search closed by Escape and by a click on its backdrop both give focus back.
    for (const close of [
      () => page.keyboard.press("Escape"),
      () => page.locator(".modal-backdrop").click({ position: { x: 5, y: 5 } }),
    ]) {
      await page.keyboard.press("Control+f");
      await expect(search).toBeVisible();
      await close();
      await expect(search).toHaveCount(0);
      await expect(row).toBeFocused();
    }
  });
});

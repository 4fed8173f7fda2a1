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

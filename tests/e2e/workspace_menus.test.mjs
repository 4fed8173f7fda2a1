// The sidebar header, the workspace menu and the account menu over a real host and the sync
// server stand-in: closing a channel stops its sync and forgets it as the channel to reopen,
// leaving a workspace ends the membership on the server, and the header's menu and notes answer
// the keyboard alone and pass an axe check.
import { test, checkInBothThemes, expect } from "./fixtures.mjs";
import { localChannel, showChannel } from "./channelOnPage.mjs";
import { startServe } from "../host/support.mjs";
import {
  downloadFromPicker,
  onHostBeside,
  signInOnPage,
  standinWithAcme,
} from "./signInPage.mjs";
import fs from "node:fs";
import path from "node:path";

/** Presses Tab until `target` has focus (at most `limit` presses). */
async function tabTo(page, target, limit = 40) {
  for (let i = 0; i < limit; i++) {
    if (await target.evaluate((el) => el === document.activeElement)) return;
    await page.keyboard.press("Tab");
  }
  throw new Error("Tab never reached the element");
}

test("closing a channel from the account menu stops its sync on screen and clears the channel to reopen", async ({
  page,
  consoleLines,
}, testInfo) => {
  const { standin, org } = await standinWithAcme();
  const vault = standin.state.addVault({
    organizationId: org.id,
    name: "Plans",
  });
  standin.state.addNote({ vaultId: vault.id, relPath: "Plan.md" });
  const backgroundOpens = [];
  page.on(
    "request",
    (r) =>
      r.url().endsWith("/ipc/open_background_vault") &&
      backgroundOpens.push(r.postData()),
  );
  await onHostBeside(standin, consoleLines, async (server) => {
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    await expect(page.locator(".sidebar-header .sync-chip")).toHaveText(
      "In sync",
      { timeout: 30_000 },
    );
    await expect.poll(() => standin.channels.count(vault.id)).toBe(1);
    expect((await server.ok("get_last_vault"))?.path).toBeTruthy();
    expect(backgroundOpens).toEqual([]);

    await page.getByRole("button", { name: /^Ada/ }).click();
    await expect(page.getByRole("menu", { name: "Account" })).toBeVisible();
    await checkInBothThemes(page, testInfo, ".account-menu", "account-menu");
    await page.getByRole("menuitem", { name: /Close channel/ }).click();
    await expect(page.locator(".sidebar-header")).toHaveCount(0);
    await expect.poll(() => server.ok("get_last_vault")).toBeNull();

    // The screen's session ends and the folder goes back to the background sync once: from then
    // on one socket at most serves the channel, never the screen's and the background's together.
    await expect
      .poll(() => backgroundOpens.length, { timeout: 20_000 })
      .toBe(1);
    for (let i = 0; i < 8; i++) {
      await page.waitForTimeout(500);
      expect(standin.channels.count(vault.id)).toBeLessThanOrEqual(1);
    }
    expect(backgroundOpens).toHaveLength(1);
    expect(standin.live.count()).toBe(0);
  });
});

test("leaving a workspace from its menu, with the keyboard alone, ends the membership on the server", async ({
  page,
  consoleLines,
}, testInfo) => {
  const { standin, ada, org } = await standinWithAcme();
  const bo = standin.state.addUser({ email: "bo@example.com", name: "Bo" });
  // Ada is a member; Bo owns the workspace, so Ada may leave it.
  standin.state.addMember(org.id, bo.id, "owner");
  standin.state.addMember(org.id, ada.id, "member");
  standin.state.addVault({ organizationId: org.id, name: "Plans" });
  await onHostBeside(standin, consoleLines, async (server) => {
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    const header = page.locator(".sidebar-header");
    await expect(header.locator(".sidebar-note")).toHaveCount(0);
    await checkInBothThemes(
      page,
      testInfo,
      ".sidebar-header",
      "sidebar-header-workspace",
    );

    // The header's menu button opens the workspace menu; the keys rove over it and Escape gives
    // focus back to the button.
    const opener = header.getByRole("button", { name: /^Acme Workspace/ });
    await tabTo(page, opener);
    await page.keyboard.press("Enter");
    const menu = page.getByRole("menu", { name: "Acme workspace menu" });
    await expect(menu).toBeVisible();
    await expect(
      menu.getByRole("menuitem", { name: /^You in Acme/ }),
    ).toBeFocused();
    await expect(menu).toContainText("ada@example.com · Member");
    await checkInBothThemes(page, testInfo, ".ws-menu", "workspace-menu");
    await page.keyboard.press("Escape");
    await expect(menu).toHaveCount(0);
    await expect(opener).toBeFocused();

    await page.keyboard.press("Enter");
    await page.keyboard.press("End");
    await expect(
      menu.getByRole("menuitem", { name: "Leave Acme…" }),
    ).toBeFocused();
    // A member leaves from the workspace settings' leave page, where the menu item takes them.
    await page.keyboard.press("Enter");
    const leavePage = page.getByRole("button", {
      name: "Leave Acme…",
    });
    await expect(leavePage).toBeVisible();
    await tabTo(page, leavePage);
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Leave Acme?" });
    await expect(dialog).toBeVisible();
    await expect(dialog.locator(".verb-lines")).toContainText(
      "Its folder stays here and stops syncing.",
    );
    await checkInBothThemes(page, testInfo, ".confirm-dialog", "leave-confirm");
    // Focus starts on Cancel; the leave button is the next stop.
    await page.keyboard.press("Tab");
    await expect(
      dialog.getByRole("button", { name: "Leave Acme" }),
    ).toBeFocused();
    await page.keyboard.press("Enter");

    await expect(page.getByText("You left Acme.")).toBeVisible();
    await expect(dialog).toHaveCount(0);
    expect(standin.state.orgs.get(org.id).members.has(ada.id)).toBe(false);
    expect(
      standin.requests.some(
        (r) => r.method === "POST" && r.path === `/api/orgs/${org.id}/leave`,
      ),
    ).toBe(true);
  });
});

test("the rail's workspace menu leads the only owner to why they can't leave yet", async ({
  page,
  consoleLines,
}) => {
  const { standin, ada, org } = await standinWithAcme();
  standin.state.addVault({ organizationId: org.id, name: "Plans" });
  await onHostBeside(standin, consoleLines, async (server) => {
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    const tile = page.locator("#org-rail .rail-tile.current");
    await tile.focus();
    await page.keyboard.press("Shift+F10");
    await page.getByRole("menuitem", { name: "Leave Acme…" }).click();
    // An owner goes to the workspace settings' leave page, which says why instead of offering to leave.
    const settings = page.getByRole("dialog", { name: "Settings" });
    await expect(
      settings.getByRole("heading", { name: "You can't leave Acme yet" }),
    ).toBeVisible();
    await expect(settings).toContainText("You are its only owner.");
    await expect(
      settings.getByRole("button", { name: /^Make someone an owner/ }),
    ).toBeVisible();
    await expect(
      settings.getByRole("button", { name: "Leave Acme…" }),
    ).toHaveCount(0);
    expect(
      standin.requests.some((r) => r.path === `/api/orgs/${org.id}/leave`),
    ).toBe(false);
    expect(standin.state.orgs.get(org.id).members.get(ada.id)).toBe("owner");
  });
});

test("the header's notes say where a channel lives and link a loose folder with the keyboard", async ({
  page,
}, testInfo) => {
  const server = await startServe();
  try {
    // A channel of a workspace kept on this computer.
    const kept = await localChannel(server, { "Plan.md": "# Plan\n" });
    await showChannel(page, server, kept);
    const header = page.locator(".sidebar-header");
    await expect(header.locator(".sidebar-note")).toHaveText(
      "Kept on this computer.",
    );
    await expect(header.locator(".sidebar-workspace")).toHaveText("Team");
    await expect(header.locator(".sync-chip")).toHaveText(
      "Kept on this computer",
    );

    // A channel kept on this computer in no workspace at all, as one that stopped syncing is.
    const loose = path.join(server.home, "Loose");
    fs.mkdirSync(path.join(loose, ".context"), { recursive: true });
    fs.writeFileSync(
      path.join(loose, ".context/config.json"),
      JSON.stringify({ keptOnThisComputer: true }),
    );
    fs.writeFileSync(path.join(loose, "Idea.md"), "idea\n");
    await showChannel(page, server, loose);
    await expect(header.locator(".sidebar-channel-name")).toHaveText("Loose");
    await expect(header.locator(".sidebar-note")).toContainText(
      "On this computer only, not linked to a workspace.",
    );
    await expect(header.locator(".sidebar-workspace")).toHaveText(
      "On this computer",
    );
    await checkInBothThemes(
      page,
      testInfo,
      ".sidebar-header",
      "sidebar-header-loose",
    );

    // The link is reached and pressed with the keyboard; signed out, it asks for a sign-in.
    const link = header.getByRole("button", { name: "Link to a workspace" });
    await tabTo(page, link);
    await page.keyboard.press("Enter");
    await expect(page.locator(".auth-dialog")).toBeVisible();
  } finally {
    await server.stop();
  }
});

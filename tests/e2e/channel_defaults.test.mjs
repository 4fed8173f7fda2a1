// The workspace's Channel defaults page on the shipped page over a real host, signed in to the
// stand-in as the workspace's owner: who can open a new channel, and whether AI reaches it, are read
// from the server, changed, saved there, and a refused or failed save shows why and falls back to
// what the server keeps.
// Axe finds no serious violations on the page.
import { test, expect, checkInBothThemes } from "./fixtures.mjs";
import { downloadFromPicker, signInOnPage } from "./signInPage.mjs";
import { startServe } from "../host/support.mjs";
import { startStandin } from "../standin/server.mjs";

test("the default for new channels is read, saved, and kept when a save fails", async ({ page }, testInfo) => {
  const standin = await startStandin();
  const state = standin.state;
  const ada = state.addUser({ email: "ada@example.test", name: "Ada" });
  const org = state.addOrg({ name: "Team", ownerId: ada.id });
  const vault = state.addVault({ organizationId: org.id, name: "Notes" });
  state.addNote({ vaultId: vault.id, relPath: "a.md" });
  const record = state.orgs.get(org.id);
  record.defaultChannelPosture = "by_request";
  const server = await startServe();
  try {
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Notes", "Team");
    await page.getByRole("button", { name: "Search", exact: true }).focus();
    await page.keyboard.press("Control+Comma");
    await page.getByRole("navigation", { name: "Settings pages" }).getByRole("link", { name: "Channel defaults" }).click();
    await expect(page.locator("#settings-page-title")).toHaveText("Channel defaults");

    const choices = page.getByRole("radiogroup", { name: "Who can open a new channel" });
    const save = page.getByRole("button", { name: "Save default" });
    await expect(choices.getByRole("radio", { name: /^By request/ })).toBeChecked();
    await expect(choices).toHaveAccessibleDescription(
      "Applies to channels made from now on. Channels that already exist keep how they are seen; change one in its own settings, under Who can open it. Whoever makes a channel can still choose another way.",
    );
    await expect(choices.getByRole("radio", { name: /^Everyone can view/ })).toHaveAccessibleDescription(
      "Everyone in Team reads it, and its notes sync to their computers; only the people named on it can write.",
    );
    await expect(save).toBeDisabled();
    await checkInBothThemes(page, testInfo, ".settings-window", "channel-defaults");

    await choices.getByRole("radio", { name: /^Everyone can view/ }).check();
    await expect(save).toBeEnabled();
    await save.click();
    await expect(page.getByRole("status").filter({ hasText: "Saved." })).toBeVisible();
    expect(record.defaultChannelPosture).toBe("readonly");
    await expect(save).toBeDisabled();

    // A refusal shows the server's own words; a server error the connection line. Either way the
    // page shows again what the server keeps.
    for (const [fault, words] of [
      [{ status: 403, code: "not_org_admin", message: "Only an owner or an admin can change the workspace" }, "Only an owner or an admin can change the workspace"],
      [{ status: 503, code: "unavailable", message: "down" }, "Could not reach the server to save this. Check your connection and try again."],
    ]) {
      standin.faults.set(`PUT /api/orgs/${org.id}/channel-defaults`, { ...fault, times: 1 });
      await choices.getByRole("radio", { name: /^Everyone can edit/ }).check();
      await save.click();
      await expect(page.getByRole("region", { name: "Who can open a new channel" }).getByRole("alert")).toHaveText(words);
      await expect(choices.getByRole("radio", { name: /^Everyone can view/ })).toBeChecked();
      expect(record.defaultChannelPosture).toBe("readonly");
    }

    // AI for new channels: a switch saved on the server; a refusal shows its message and the switch
    // shows again what the server keeps.
    const ai = page.getByRole("switch", { name: "AI can reach new channels" });
    await expect(ai).toBeChecked();
    await ai.press("Space");
    await expect.poll(() => record.aiOn).toBe(false);
    standin.faults.set(`PUT /api/orgs/${org.id}/ai-default`, { status: 403, code: "not_org_admin", message: "Only an owner or an admin can change the workspace", times: 1 });
    await ai.press("Space");
    await expect(page.getByRole("region", { name: "AI for new channels" }).getByRole("alert")).toHaveText(
      "Only an owner or an admin can change the workspace",
    );
    await expect(ai).not.toBeChecked();
    expect(record.aiOn).toBe(false);

    // Without an answer from the server there is nothing to choose from.
    standin.faults.set(`GET /api/orgs/${org.id}/channel-defaults`, { status: 500, code: "internal", message: "down" });
    const nav = page.getByRole("navigation", { name: "Settings pages" });
    await nav.getByRole("link", { name: "General" }).click();
    await nav.getByRole("link", { name: "Channel defaults" }).click();
    standin.faults.set(`GET /api/orgs/${org.id}/ai-default`, { status: 500, code: "internal", message: "down" });
    await nav.getByRole("link", { name: "General" }).click();
    await nav.getByRole("link", { name: "Channel defaults" }).click();
    await expect(page.getByText("Not available right now")).toHaveCount(2);
    await expect(save).toHaveCount(0);
    await expect(ai).toHaveCount(0);
  } finally {
    await server.stop();
    await standin.stop();
  }
});

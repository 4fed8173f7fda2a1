// The connect-your-AI banner on the shipped page over a real host, signed in to the stand-in: it
// shows while the account has no AI connector, opens the connect step, stays off once turned off
// (also after the page loads again), and never shows for an account that has a connector.
// Axe finds no serious violations in the banner.
import { test, expect, buttonLooks, checkInBothThemes, openPage } from "./fixtures.mjs";
import { downloadFromPicker, signInOnPage } from "./signInPage.mjs";
import { startServe } from "../host/support.mjs";
import { startStandin } from "../standin/server.mjs";

/** Ada, owner of Team with the channel Notes, signed in on a fresh host with Notes on screen. */
async function withNotesOnScreen(page, arrange, body) {
  const standin = await startStandin();
  const ada = standin.state.addUser({ email: "ada@example.test", name: "Ada" });
  const org = standin.state.addOrg({ name: "Team", ownerId: ada.id });
  const vault = standin.state.addVault({ organizationId: org.id, name: "Notes" });
  standin.state.addNote({ vaultId: vault.id, relPath: "a.md" });
  arrange(standin, ada);
  const server = await startServe();
  try {
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Notes", "Team");
    await body({ server, standin });
  } finally {
    await server.stop();
    await standin.stop();
  }
}

const banner = (page) => page.getByRole("region", { name: "Connect your AI" });

test("the prompt shows without a connector, opens the connect step and stays off once turned off", async ({ page }, testInfo) => {
  await withNotesOnScreen(page, () => {}, async ({ server, standin }) => {
    await expect(banner(page)).toContainText("Connect your AI so it can read and change your notes.", { timeout: 30_000 });
    await checkInBothThemes(page, testInfo, ".connect-ai-prompt", "connect-ai-prompt");
    // Its buttons are the page's own, in its type with rounded corners, not the browser's grey bevel.
    expect(await buttonLooks(page, banner(page).getByRole("button"))).toEqual([
      ["Connect your AI", true, true],
      ["Turn off", true, true],
    ]);

    await banner(page).getByRole("button", { name: "Connect your AI" }).click();
    const step = page.getByRole("dialog", { name: "Connect your AI" });
    await expect(step.getByRole("textbox", { name: "Your connector address" })).toHaveValue(`${standin.url}/api/mcp`);
    await step.getByRole("button", { name: "Not now" }).click();
    await expect(step).toHaveCount(0);

    await banner(page).getByRole("button", { name: "Turn off" }).click();
    await expect(banner(page)).toHaveCount(0);
    await openPage(page, server);
    await expect(page.locator(".sidebar-header .sidebar-channel-name")).toHaveText("Notes", { timeout: 30_000 });
    await expect
      .poll(() => standin.requests.filter((r) => r.path === "/api/mcp/connectors").length, { timeout: 20_000 })
      .toBeGreaterThan(1);
    await expect(banner(page)).toHaveCount(0);
  });
});

test("an account with a connector is never asked", async ({ page }) => {
  const arrange = (standin, ada) => standin.state.aiConnectors.set(ada.id, [{ id: "c1", name: "Desk" }]);
  await withNotesOnScreen(page, arrange, async ({ standin }) => {
    await expect
      .poll(() => standin.requests.some((r) => r.path === "/api/mcp/connectors"), { timeout: 20_000 })
      .toBe(true);
    await page.waitForTimeout(500);
    await expect(banner(page)).toHaveCount(0);
  });
});

// A teammate's arrival on the others' screens: Bo accepts an invitation to Acme on his own computer
// and Ada, in Acme's channel on hers, is told by the server and welcomes him by name; Bo himself is
// welcomed as "You", never of himself by name.
import { test, expect } from "./fixtures.mjs";
import { addChannelsWithNotes } from "./signInPage.mjs";
import { withTeam } from "./teamComputers.mjs";

test("a teammate who accepts an invitation is welcomed by name on the others' screens", async ({
  browser,
}) => {
  test.slow();
  await withTeam(browser, async (standin, join) => {
    const state = standin.state;
    const ada = state.addUser({ email: "ada@example.test", name: "Ada" });
    const bo = state.addUser({ email: "bo@example.test", name: "Bo" });
    const acme = state.addOrg({ name: "Acme", ownerId: ada.id });
    addChannelsWithNotes(standin, acme, { Plans: { "Plan.md": "# Plan\n" } });
    const boco = state.addOrg({ name: "Boco", ownerId: bo.id });
    addChannelsWithNotes(standin, boco, { Notes: { "Note.md": "# Note\n" } });
    state.invitations.set("inv_acme", {
      id: "inv_acme",
      email: bo.email,
      role: "member",
      organizationId: acme.id,
      inviterId: ada.id,
      status: "pending",
      expiresAt: new Date(Date.now() + 864e5).toISOString(),
    });
    const adaPage = await join(ada, "Plans", "Acme");
    const boPage = await join(bo, "Notes", "Boco");

    await boPage
      .getByRole("button", { name: "Add a channel or a workspace" })
      .click();
    await boPage
      .getByRole("menuitem", { name: /^Join with an invitation/ })
      .click();
    await boPage.getByRole("button", { name: "Accept: Join Acme" }).click();

    // The welcome clears itself after a few seconds: it is read and dismissed at once.
    const welcome = adaPage
      .getByRole("status")
      .filter({ hasText: "🎉 Bo joined the channel" });
    await expect(welcome).toBeVisible();
    await welcome.getByRole("button", { name: "Dismiss" }).click();
    await expect(adaPage.locator(".celebrate-banner")).toHaveCount(0);

    const where = boPage.getByRole("dialog", {
      name: "Where should Acme live on this computer?",
    });
    await expect(where).toBeVisible({ timeout: 20_000 });
    await where.getByRole("button", { name: "Use this folder" }).click();
    await expect(boPage.locator(".celebrate-banner")).toContainText(
      "🎉 You joined the channel",
    );
    await expect(boPage.getByText("Bo joined")).toHaveCount(0);
  });
});

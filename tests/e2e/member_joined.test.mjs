// A teammate's arrival on the others' screens: Bo accepts an invitation to Acme on his own computer
// and Ada, in Acme's channel on hers, is told by the server and welcomes him by name; Bo himself is
// welcomed as "You", never of himself by name.
import { test, expect } from "./fixtures.mjs";
import { addChannelsWithNotes } from "./signInPage.mjs";
import { withTeam } from "./teamComputers.mjs";

/**
 * Keeps the text of every welcome banner the page shows, from before it first loads, so that one
 * shown and cleared again between two looks is still seen.
 */
async function recordWelcomes(page) {
  const seen = [];
  await page.exposeBinding("recordWelcome", (_, text) => void seen.push(text));
  await page.addInitScript(() => {
    const shown = new WeakMap();
    new MutationObserver(() => {
      for (const banner of document.querySelectorAll(".celebrate-banner")) {
        if (shown.get(banner) === banner.textContent) continue;
        shown.set(banner, banner.textContent);
        window.recordWelcome(banner.textContent);
      }
    }).observe(document, {
      childList: true,
      subtree: true,
      characterData: true,
    });
  });
  return seen;
}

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
    let adaSaw, boSaw;
    const adaPage = await join(
      ada,
      "Plans",
      "Acme",
      async (page) => (adaSaw = await recordWelcomes(page)),
    );
    const boPage = await join(
      bo,
      "Notes",
      "Boco",
      async (page) => (boSaw = await recordWelcomes(page)),
    );

    await boPage
      .getByRole("button", { name: "Add a channel or a workspace" })
      .click();
    await boPage
      .getByRole("menuitem", { name: /^Join with an invitation/ })
      .click();
    await boPage.getByRole("button", { name: "Accept: Join Acme" }).click();

    // The welcome clears itself after a few seconds, so it is looked for in what the page showed;
    // then it is dismissed, unless it has just cleared itself, in one step on the page.
    await expect
      .poll(() => adaSaw, { timeout: 20_000 })
      .toContainEqual(expect.stringContaining("🎉 Bo joined the channel"));
    const dismissed = await adaPage.evaluate(async () => {
      const banner = document.querySelector(".celebrate-banner");
      if (banner === null) return "cleared itself";
      const button = [...banner.querySelectorAll("button")].find(
        (b) => b.textContent.trim() === "Dismiss",
      );
      if (button === undefined) return "no Dismiss button";
      button.click();
      await new Promise((resolve) => setTimeout(resolve, 0));
      return document.querySelector(".celebrate-banner") === null
        ? "dismissed"
        : "still shown";
    });
    expect(["dismissed", "cleared itself"]).toContain(dismissed);
    await expect(adaPage.locator(".celebrate-banner")).toHaveCount(0);

    const where = boPage.getByRole("dialog", {
      name: "Where should Acme live on this computer?",
    });
    await expect(where).toBeVisible({ timeout: 20_000 });
    await where.getByRole("button", { name: "Use this folder" }).click();
    await expect
      .poll(() => boSaw, { timeout: 20_000 })
      .toContainEqual(expect.stringContaining("🎉 You joined the channel"));
    await expect(boPage.getByText("Bo joined")).toHaveCount(0);
    expect(boSaw.filter((text) => text.includes("Bo joined"))).toEqual([]);
  });
});

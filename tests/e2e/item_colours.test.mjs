// Folder and note colours between two members of one workspace: Ada and Bo each have a real
// `tavlen --serve` with its own home and the real page in a browser of their own, signed in to
// the sync server stand-in with the channel Notes downloaded. A colour one of them gives a note in
// or folder in the channel's settings reaches the server and tints it in the other's tree, and both
// colours are still there after the next team update. A colour the server refuses says so and
// does not reach the teammate; the next team update puts the team's colour back.
import { expect, test } from "./fixtures.mjs";
import { withTeam } from "./teamComputers.mjs";
import { treeItem, withChannelOnPage } from "./channelOnPage.mjs";

const ROSE = "rgb(217, 79, 119)";
const TEAL = "rgb(13, 148, 136)";

/** Gives the note `label` the colour `colour` in the channel's settings, then closes them. */
async function colourInSettings(page, label, colour) {
  await page.getByRole("button", { name: "Search", exact: true }).focus();
  await page.keyboard.press("Control+Comma");
  const settings = page.getByRole("dialog", { name: "Settings" });
  await expect(settings).toBeVisible();
  await settings.getByRole("navigation", { name: "Settings pages" }).getByRole("link", { name: "General" }).click();
  const row = settings.getByRole("group", { name: label, exact: true });
  await row.getByRole("button", { name: colour }).click();
  await expect(row.getByRole("button", { name: colour })).toHaveAttribute("aria-pressed", "true");
  await page.keyboard.press("Escape");
  await expect(settings).toHaveCount(0);
}

const tint = (page, p) => treeItem(page, p).locator(".tree-glyph");

test("a colour one member gives a note or folder shows for the other, survives the next team update, and a refused one says so", async ({
  browser,
}) => {
  test.slow();
  await withTeam(browser, async (standin, join) => {
    const state = standin.state;
    const ada = state.addUser({ email: "ada@example.test", name: "Ada" });
    const bo = state.addUser({ email: "bo@example.test", name: "Bo" });
    const org = state.addOrg({ name: "Team", ownerId: ada.id });
    state.addMember(org.id, bo.id);
    const vault = state.addVault({ organizationId: org.id, name: "Notes" });
    const plan = state.addNote({ vaultId: vault.id, relPath: "Plan.md" });
    const docs = { id: "folder-docs", vaultId: vault.id, name: "Docs", path: "Docs", parentId: null, color: null };
    state.folders.set(docs.id, docs);
    const brief = state.addNote({ vaultId: vault.id, relPath: "Docs/Brief.md", folderId: docs.id });
    standin.docs.setText(plan.docId, "# Plan\n");
    standin.docs.setText(brief.docId, "# Brief\n");

    const a = await join(ada, "Notes", "Team");
    const b = await join(bo, "Notes", "Team");

    await colourInSettings(a, "Plan", "Rose");
    await expect.poll(() => plan.color, "Ada's colour on the server").toBe("rose");
    await expect(tint(b, "Plan.md"), "Ada's colour on Bo's page").toHaveCSS("color", ROSE, { timeout: 20_000 });

    await colourInSettings(b, "Docs", "Teal");
    await expect.poll(() => docs.color, "Bo's colour on the server").toBe("teal");
    await expect(tint(a, "Docs"), "Bo's colour on Ada's page").toHaveCSS("color", TEAL, { timeout: 20_000 });

    // The next team update (a note a teammate added) leaves both colours on both pages.
    const later = state.addNote({ vaultId: vault.id, relPath: "Later.md" });
    standin.docs.setText(later.docId, "# Later\n");
    standin.channels.broadcast(vault.id, { t: "registry" });
    for (const page of [a, b]) {
      await expect(treeItem(page, "Later.md")).toBeVisible({ timeout: 20_000 });
      await expect(tint(page, "Plan.md")).toHaveCSS("color", ROSE);
      await expect(tint(page, "Docs")).toHaveCSS("color", TEAL);
    }

    // The server refuses Ada's next colour: she is told, the server and Bo keep the team's colour,
    // and the next team update shows it on her page again.
    standin.faults.set(`PATCH /api/notes/${plan.docId}`, { status: 500, code: "internal", message: "try later" });
    await colourInSettings(a, "Plan", "Slate");
    await expect(a.locator(".toast-text").filter({ hasText: "Couldn't save that color for the team" })).toBeVisible();
    standin.faults.clear();
    expect(plan.color).toBe("rose");
    standin.channels.broadcast(vault.id, { t: "registry" });
    await expect(tint(a, "Plan.md")).toHaveCSS("color", ROSE, { timeout: 20_000 });
    await expect(tint(b, "Plan.md")).toHaveCSS("color", ROSE);
  });
});

test("in a channel kept here the colour swatches are round, the default one an empty ring, and each tints the note's row", async ({
  page,
}) => {
  await withChannelOnPage(page, { "Plan.md": "# Plan\n" }, async () => {
    await page.getByRole("button", { name: "Search", exact: true }).focus();
    await page.keyboard.press("Control+Comma");
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings
      .getByRole("navigation", { name: "Settings pages" })
      .getByRole("link", { name: "General" })
      .click();
    const row = settings.getByRole("group", { name: "Plan", exact: true });
    const none = row.getByRole("button", { name: "Default" });
    await expect(none).toHaveAttribute("aria-pressed", "true");
    // The chosen default reads as no colour at all, not as the violet beside it.
    await expect(none).toHaveCSS("background-color", "rgba(0, 0, 0, 0)");
    for (const swatch of [none, row.getByRole("button", { name: "Teal" })])
      await expect(swatch).toHaveCSS("border-radius", "50%");
    await row.getByRole("button", { name: "Teal" }).click();
    await expect(tint(page, "Plan.md")).toHaveCSS("color", TEAL);
    await none.click();
    await expect(tint(page, "Plan.md")).not.toHaveCSS("color", TEAL);
  });
});

// The channel column on the real page, signed in to the stand-in with two of the workspace's
// channels downloaded here: a press on the other channel's tile (by pointer or by Enter) opens it,
// and each channel on screen shows as a synced channel of Acme. With a channel open, the tile of a
// second workspace whose channel is not on this computer asks where that workspace goes, over the
// channel on screen: Escape, or Not now on the offer that follows, goes back to that channel, and
// answering offers the new channel, which downloads and opens. The account button shows the
// person's photo; the folder dialog and the offer show the workspace's tile. Asked by Enter on the
// tile and cancelled with Escape, the question leaves the channel on screen as it was: its note
// open in its tab, not opened again, and the keyboard back on the tile. A channel's icon, from the
// listing or chosen on its General page, is drawn on its tile (a glyph on its colour, or its
// picture), and only channels drawn by their initials are coloured apart when they look alike.
import { test, checkInBothThemes, expect } from "./fixtures.mjs";
import {
  addChannelsWithNotes,
  downloadInSync,
  downloadTwoChannels,
  signInOnPage,
  standinWithAcme,
  onHostBeside,
  withSyncedChannel,
} from "./signInPage.mjs";
import { openNote } from "./channelOnPage.mjs";
import { png } from "./pictures.mjs";

/** True once the face's picture has loaded (a broken one has no natural size). */
const pictureLoaded = (face) =>
  face.locator("img").evaluate((img) => img.complete && img.naturalWidth > 0);

// The card of the channel on screen tells how many people have access to the channel, and when it
// last synced on this computer, once it is in sync.
test("a synced channel's card in the column says who has access and when it last synced", async ({
  page,
  consoleLines,
}) => {
  await withSyncedChannel(page, consoleLines, { "Ideas.md": "# Ideas\n" }, "Ideas.md", async () => {
    const column = page.getByRole("navigation", { name: "Channels in Acme" });
    await column.getByRole("button", { name: "Plans" }).focus();
    await expect(page.getByRole("tooltip")).toContainText("Last synced just now");
    await expect(page.getByRole("tooltip")).toContainText("1 person has access to this channel");
  });
});

test("a channel tile in the column opens its channel", async ({
  page,
  consoleLines,
}, testInfo) => {
  test.slow();
  const { standin, ada, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    for (const name of ["Plans", "Research"])
      standin.state.addVault({ organizationId: org.id, name });
    const bravo = standin.state.addOrg({ name: "Bravo", ownerId: ada.id });
    standin.state.addVault({ organizationId: bravo.id, name: "Letters" });
    standin.state.setProfilePhoto(org.id, ada.id, png(8, 8, 60));
    await downloadTwoChannels(page, server, standin, "Research", "Plans");

    // Ada's photo in Acme is her face on the account button, fetched from the server.
    const face = page.locator(".profile-button .profile-face");
    await expect(face.locator("img")).toHaveAttribute("src", /^blob:/, {
      timeout: 30_000,
    });
    await expect.poll(() => pictureLoaded(face)).toBe(true);
    await checkInBothThemes(page, testInfo, ".shell-foot", "account-button");

    const column = page.getByRole("navigation", { name: "Channels in Acme" });
    const header = page.locator(".sidebar-header");
    const onScreen = header.locator(".sidebar-channel-name");
    const synced = async () => {
      await expect(header.locator(".sync-chip")).toHaveText("In sync", {
        timeout: 30_000,
      });
      await expect(header.locator(".workspace-menu-name")).toHaveText("Acme");
      await expect(header.locator(".sidebar-note")).toHaveCount(0);
    };
    await synced();
    await column.getByRole("button", { name: "Research" }).click();
    await expect(onScreen).toHaveText("Research", { timeout: 30_000 });
    await expect(
      column.getByRole("button", { name: "Research" }),
    ).toHaveAttribute("aria-current", "true");
    await synced();

    await column.getByRole("button", { name: "Plans" }).focus();
    await page.keyboard.press("Enter");
    await expect(onScreen).toHaveText("Plans", { timeout: 30_000 });
    await synced();

    // Ctrl+Alt+O hides the rail; the column's head then carries Acme's tile, which brings it back.
    const rail = page.getByRole("navigation", { name: "Workspaces" });
    await page.keyboard.press("Control+Alt+KeyO");
    await expect(rail).toHaveCount(0);
    const railTile = column.getByRole("button", {
      name: "Acme: show workspaces",
    });
    await expect(railTile).toHaveText("AC");
    await page.screenshot({ path: testInfo.outputPath("rail-hidden.png") });
    await railTile.focus();
    await page.keyboard.press("Enter");
    await expect(rail).toBeVisible();
    await expect(railTile).toHaveCount(0);

    const bravoTile = page
      .getByRole("navigation", { name: "Workspaces" })
      .getByRole("button", { name: "Bravo" });
    const where = page.getByRole("dialog", {
      name: /Where should Bravo live on this computer\?$/,
    });
    // Escape goes back to the channel that was open, syncing again.
    await bravoTile.click();
    await expect(where).toBeVisible({ timeout: 30_000 });
    await expect(
      where.getByRole("radio", { name: /A new folder/ }),
    ).toBeFocused();
    // The title carries Bravo's tile: the rail's face, at 36 pixels.
    const colour = (tile) =>
      tile.evaluate((el) => getComputedStyle(el).backgroundColor);
    const railColour = await colour(bravoTile.locator(".workspace-face"));
    const titleTile = where.locator("h2 .workspace-face");
    await expect(titleTile).toHaveText("BR");
    expect(await colour(titleTile)).toBe(railColour);
    expect((await titleTile.boundingBox()).width).toBe(36);
    await checkInBothThemes(
      page,
      testInfo,
      ".vault-folder-prompt",
      "workspace-folder",
    );
    await page.keyboard.press("Escape");
    await expect(where).toBeHidden();
    await expect(onScreen).toHaveText("Plans", { timeout: 30_000 });
    await synced();

    await bravoTile.click();
    await expect(where).toBeVisible({ timeout: 30_000 });
    await where.getByRole("button", { name: "Use this folder" }).click();
    // The channels to download are offered on the start screen, in place of the channel that was open.
    const offer = page.getByRole("region", { name: "Welcome to Bravo" });
    await expect(offer).toBeVisible({ timeout: 30_000 });
    await expect(page.locator(".sidebar-header")).toHaveCount(0);
    // Not now goes back too; the workspace's folder is kept, so its tile then offers the download at once.
    await offer.getByRole("button", { name: "Not now" }).click();
    await expect(onScreen).toHaveText("Plans", { timeout: 30_000 });
    await synced();
    await bravoTile.click();
    // Its tile is the rail's face too; each channel is one row whose words tick its box, the line
    // under the name starting where the name does.
    const offerTile = offer.locator(".workspace-face");
    await expect(offerTile).toHaveText("BR");
    expect(await colour(offerTile)).toBe(railColour);
    const letters = offer.getByRole("checkbox", { name: /^Download Letters/ });
    await expect(letters).toBeChecked();
    const words = offer.locator("label.choice", {
      hasText: "Download Letters",
    });
    await expect(words.getByRole("checkbox")).toHaveCount(1);
    await words.getByText("Download Letters").click();
    await expect(letters).not.toBeChecked();
    await expect(
      offer.getByRole("button", { name: "Download", exact: true }),
    ).toBeDisabled();
    await words.locator(".hint").click();
    await expect(letters).toBeChecked();
    const [box, name, hint] = await Promise.all(
      [letters, words.locator(":scope > span"), words.locator(".hint")].map(
        (l) => l.boundingBox(),
      ),
    );
    expect(hint.x).toBe(name.x);
    expect(name.x).toBeGreaterThan(box.x + box.width);
    expect(box.y + box.height / 2).toBeLessThan(hint.y);
    await checkInBothThemes(page, testInfo, ".ws-start", "workspace-start");
    await offer.getByRole("button", { name: "Download 1 channel" }).click();
    await expect(onScreen).toHaveText("Letters", { timeout: 30_000 });
    await expect(bravoTile).toHaveAttribute("aria-current", "true");
  });
});

test("Escape on another workspace's folder question leaves the open note as it was", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, ada, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    addChannelsWithNotes(standin, org, { Plans: { "Plan.md": "first plan" } });
    const birch = standin.state.addOrg({ name: "Birch", ownerId: ada.id });
    standin.state.addVault({ organizationId: birch.id, name: "Letters" });
    await signInOnPage(page, server, standin);
    await downloadInSync(page, "Plans");
    const editor = await openNote(page, "Plan.md");
    await expect(editor).toContainText("first plan", { timeout: 30_000 });
    // Marks the editor's element: the same element after the question means the note was not opened again.
    await editor.evaluate((el) => (el.dataset.before = "yes"));

    const header = page.locator(".sidebar-header");
    const tile = page
      .getByRole("navigation", { name: "Workspaces" })
      .getByRole("button", { name: "Birch" });
    const where = page.getByRole("dialog", {
      name: /Where should Birch live on this computer\?$/,
    });
    await tile.focus();
    await page.keyboard.press("Enter");
    await expect(where).toBeVisible({ timeout: 30_000 });
    await page.keyboard.press("Escape");
    await expect(where).toBeHidden();

    await expect(tile).toBeFocused();
    await expect(header.locator(".sidebar-channel-name")).toHaveText("Plans");
    await expect(header.locator(".sync-chip")).toHaveText("In sync");
    await expect(page.getByRole("tab", { name: /Plan/ })).toHaveCount(1);
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Plan.md",
    );
    await expect(
      page.locator('.editor-column .cm-content[data-before="yes"]'),
    ).toContainText("first plan");
  });
});

test("channel tiles draw the channel's icon, and only channels drawn by initials take clash colours", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    const { Plans: plans } = addChannelsWithNotes(standin, org, {
      Plans: { "Plan.md": "plan\n" },
    });
    // Place and Plots read "PL" as Plans does, but carry icons: a glyph and a picture.
    const place = standin.state.addVault({ organizationId: org.id, name: "Place" });
    place.icon = { glyph: "compass", colour: "gold" };
    const plots = standin.state.addVault({ organizationId: org.id, name: "Plots" });
    plots.iconImage = png(8, 8, 200);
    plots.icon = { image: `/api/vaults/${plots.id}/icon/image?v=1a2b` };
    for (const name of ["Daily Notes", "Design Notes"])
      standin.state.addVault({ organizationId: org.id, name });
    await signInOnPage(page, server, standin);
    await downloadInSync(page, "Plans");

    const column = page.getByRole("navigation", { name: "Channels in Acme" });
    const face = (name) =>
      column
        .getByRole("button", { name: new RegExp(`^${name}`) })
        .locator(".tile-face");
    const background = (name) =>
      face(name).evaluate((el) => getComputedStyle(el).backgroundColor);

    // The glyph on its colour (Amber), the picture fetched from the server.
    await expect(face("Place").locator("svg path")).toHaveCount(2);
    await expect(face("Place")).not.toContainText("PL");
    await expect(face("Place")).toHaveCSS("background-color", "rgb(154, 98, 10)");
    await expect(face("Plots").locator("img")).toHaveAttribute("src", /^blob:/, {
      timeout: 30_000,
    });
    await expect.poll(() => pictureLoaded(face("Plots"))).toBe(true);
    // Plans looks like no other channel drawn by initials: quiet. The two "DN" channels differ.
    await expect(face("Plans")).toHaveText("PL");
    await expect(face("Plans")).toHaveClass(/quiet/);
    for (const name of ["Daily Notes", "Design Notes"])
      await expect(face(name)).not.toHaveClass(/quiet/);
    expect(await background("Daily Notes")).not.toBe(await background("Design Notes"));

    // An icon chosen on the channel's General page is drawn on its tile.
    await page.getByRole("button", { name: "Channel settings" }).click();
    await page
      .getByRole("radiogroup", { name: "Icon" })
      .getByRole("radio", { name: "Book" })
      .click();
    await expect.poll(() => plans.icon).toEqual({ glyph: "book", colour: "forest" });
    await page.keyboard.press("Escape");
    await expect(page.getByRole("dialog", { name: "Settings" })).toHaveCount(0);
    await expect(face("Plans").locator("svg path")).toHaveCount(2);
    await expect(face("Plans")).not.toContainText("PL");
    await expect(face("Plans")).toHaveCSS("background-color", "rgb(47, 122, 74)");
  });
});

// The workspace's settings and the person's own page in it, on the shipped page over real hosts
// and the stand-in, by keyboard. Ada owns Acme and Bo is a member, each on a computer of their own:
// Ada renames Acme and gives it new colours, which Bo's page shows after a reload; Ada labels Bo,
// and as the only owner is told why she cannot leave yet; Bo reads About this workspace, saves his
// profile (with a picture) and what he sees on his own screen, and finds all of it after a reload.
// An owner beside a second owner uploads a logo, may leave, and deletes the workspace once a
// refusal has been shown. A workspace kept on this computer shows only where it lives. Axe finds
// no serious violations on any of these pages.
import path from "node:path";
import { test, expect, checkInBothThemes } from "./fixtures.mjs";
import { channelOnPage } from "./channelOnPage.mjs";
import { startServe } from "../host/support.mjs";
import { png } from "./pictures.mjs";
import { withTeam } from "./teamComputers.mjs";

const settingsOf = (page) => page.getByRole("dialog", { name: "Settings" });

/** Opens the settings window with its shortcut and goes to the page linked as `link`. */
async function openSettingsAt(page, link) {
  await page.getByRole("button", { name: "Search", exact: true }).focus();
  await page.keyboard.press("Control+Comma");
  await expect(settingsOf(page)).toBeVisible();
  await goTo(page, link);
}

async function goTo(page, link) {
  const entry = settingsOf(page)
    .getByRole("navigation", { name: "Settings pages" })
    .getByRole("link", { name: link });
  // Right after a reload the list of pages can still be redrawn as the session settles, taking
  // the focus from the link: then the link is focused and pressed again.
  await expect(async () => {
    await entry.focus();
    await page.keyboard.press("Enter");
    await expect(page.locator("#settings-page-title")).toHaveText(link, {
      timeout: 3_000,
    });
  }).toPass({ timeout: 20_000 });
}

/** Focuses `target` and presses `key` on it. */
async function press(target, key = "Enter") {
  await target.focus();
  await target.press(key);
}

/** Replaces the text of the field `field` by typing `text`. */
async function typeInto(field, text) {
  await field.focus();
  await field.press("Control+A");
  await field.press("Delete");
  if (text !== "") await field.pressSequentially(text);
}

const section = (page, name) => settingsOf(page).getByRole("region", { name });
const status = (scope, text) =>
  scope.getByRole("status").filter({ hasText: text });
const root = (page) => page.locator("html");

test("an owner's name and colours reach a member, who keeps his own profile and screen across a reload", async ({
  browser,
}, testInfo) => {
  test.slow();
  await withTeam(browser, async (standin, join) => {
    const state = standin.state;
    const ada = state.addUser({ email: "ada@example.test", name: "Ada" });
    const bo = state.addUser({ email: "bo@example.test", name: "Bo" });
    const org = state.addOrg({ name: "Acme", ownerId: ada.id });
    state.addMember(org.id, bo.id);
    state.addVault({ organizationId: org.id, name: "Plans" });
    const record = state.orgs.get(org.id);

    const adaPage = await join(ada, "Plans", "Acme");
    const boPage = await join(bo, "Plans", "Acme");

    // Ada's Overview: a name that differs only by surrounding spaces cannot be saved; a new one is.
    await openSettingsAt(adaPage, "Overview");
    const name = section(adaPage, "Name");
    const field = name.getByRole("textbox", { name: "Workspace name" });
    const saveName = name.getByRole("button", { name: "Save name" });
    await expect(field).toHaveValue("Acme");
    await typeInto(field, "  Acme ");
    await expect(saveName).toBeDisabled();
    await typeInto(field, "Acme Studio");
    await adaPage.keyboard.press("Tab");
    await expect(saveName).toBeFocused();
    await adaPage.keyboard.press("Enter");
    await expect(status(name, "Saved.")).toBeVisible();
    expect(record.name).toBe("Acme Studio");

    // Colours: Teal with Coral as the accent, shown in the preview before saving and on screen after.
    const looks = section(adaPage, "Logo and workspace colours");
    const saveColours = looks.getByRole("button", { name: "Save colours" });
    await expect(saveColours).toBeDisabled();
    await press(
      looks
        .getByRole("group", { name: "Main colour" })
        .getByRole("button", { name: "Teal" }),
    );
    await press(
      looks
        .getByRole("group", { name: "Accent" })
        .getByRole("button", { name: "Coral" }),
    );
    const preview = looks.getByRole("figure", {
      name: "How the workspace colours look",
    });
    await expect(preview).toContainText("AS");
    await expect(preview.getByText("Create channel")).toHaveCSS(
      "background-color",
      "rgb(27, 122, 117)",
    );
    await press(saveColours);
    await expect(status(looks, "Saved.")).toBeVisible();
    expect([record.colour, record.accent]).toEqual(["teal", "coral"]);
    await expect(root(adaPage)).toHaveAttribute("data-org-colour", "teal");
    await expect(section(adaPage, "Where it lives")).toContainText(
      "Owned by ada@example.test.",
    );
    await checkInBothThemes(
      adaPage,
      testInfo,
      ".settings-window",
      "workspace-overview",
    );

    // People: the members with their roles and the totals; a label saved for Bo, and cleared.
    await goTo(adaPage, "People");
    const people = settingsOf(adaPage);
    await expect(people).toContainText("Owner · ada@example.test");
    await expect(people).toContainText(
      "1 owner, 0 admins, 1 member and 0 guests.",
    );
    const label = people.getByRole("textbox", { name: "Label for Bo" });
    await expect(label).toHaveAttribute("maxlength", "40");
    // Each member's field shows whose it is, in the page's look rather than the browser's bare box.
    await expect(label.locator("xpath=..")).toContainText("Bo");
    await expect(label).not.toHaveCSS("font-family", "Arial");
    await expect(label).not.toHaveCSS("border-top-left-radius", "0px");
    const saveLabel = people.getByRole("button", { name: "Save label for Bo" });
    await expect(saveLabel).toBeDisabled();
    await typeInto(label, "Supplier");
    await press(saveLabel);
    await expect(
      people.getByRole("button", { name: "Clear label for Bo" }),
    ).toBeVisible();
    expect(record.labels.get(bo.id)).toBe("Supplier");
    await checkInBothThemes(
      adaPage,
      testInfo,
      ".settings-window",
      "workspace-people",
    );

    // The only owner cannot leave yet, and may delete the workspace.
    await goTo(adaPage, "Leave or delete");
    await expect(
      settingsOf(adaPage).getByRole("heading", {
        name: "You can't leave Acme Studio yet",
      }),
    ).toBeVisible();
    await expect(
      settingsOf(adaPage).getByRole("button", { name: "Delete workspace…" }),
    ).toBeVisible();
    await checkInBothThemes(
      adaPage,
      testInfo,
      ".settings-window",
      "workspace-leave",
    );

    // Bo's page, reloaded, has the new name and colours.
    await boPage.reload();
    await expect(
      boPage.locator(".sidebar-header .sidebar-workspace"),
    ).toHaveText(/^Acme Studio/, { timeout: 30_000 });
    await expect(root(boPage)).toHaveAttribute("data-org-colour", "teal");
    await expect(root(boPage)).toHaveAttribute("data-org-accent", "coral");

    // A member reads About this workspace.
    await openSettingsAt(boPage, "About this workspace");
    const about = settingsOf(boPage);
    await expect(about).toContainText("Teal, with Coral as its accent");
    await expect(
      about.getByRole("list", { name: "Who is in Acme Studio" }),
    ).toContainText("Ada");
    await expect(
      about.getByRole("list", { name: "Channels you can open" }),
    ).toHaveText("Plans");
    await checkInBothThemes(
      boPage,
      testInfo,
      ".settings-window",
      "workspace-about",
    );

    // His profile: a name, a job title and a picture, saved together.
    await goTo(boPage, "You in Acme Studio");
    const profile = section(boPage, "Your profile in Acme Studio");
    await typeInto(
      profile.getByRole("textbox", { name: "Name in Acme Studio" }),
      "Bo Brand",
    );
    await typeInto(
      profile.getByRole("textbox", { name: "Job title" }),
      "Buyer",
    );
    await profile.getByLabel("Profile picture").setInputFiles({
      name: "bo.png",
      mimeType: "image/png",
      buffer: png(40, 20),
    });
    await expect(
      profile.getByRole("button", { name: "Remove picture" }),
    ).toBeVisible();
    await press(profile.getByRole("button", { name: "Save profile" }));
    await expect(
      status(profile, "Saved. Your profile in Acme Studio."),
    ).toBeVisible();
    expect(record.profiles.get(bo.id)).toMatchObject({
      displayName: "Bo Brand",
      jobTitle: "Buyer",
    });
    expect(record.photos.get(bo.id).bytes.length).toBeGreaterThan(0);

    // On his screen: his own name for the workspace, saved on leaving the field, and his own colours.
    const screen = section(boPage, "On my screen");
    await typeInto(
      screen.getByRole("textbox", { name: "What I call this workspace" }),
      "  Studio ",
    );
    await boPage.keyboard.press("Tab");
    await expect(status(screen, "Saved. You call it Studio.")).toBeVisible();
    // "Use my own" without more keeps the colour he sees now as his own.
    await press(
      settingsOf(boPage).getByRole("radio", { name: "Use my own" }),
      "Space",
    );
    await expect(
      status(settingsOf(boPage), "Saved. Your own colours."),
    ).toBeVisible();
    expect(record.personal.get(bo.id)).toMatchObject({
      name: "Studio",
      colour: "teal",
    });
    await press(
      settingsOf(boPage)
        .getByRole("group", { name: "My main colour" })
        .getByRole("button", { name: "Forest" }),
    );
    await expect(
      status(settingsOf(boPage), "Saved. Your main colour."),
    ).toBeVisible();
    await expect(root(boPage)).toHaveAttribute("data-org-colour", "forest");
    await expect(
      settingsOf(boPage).getByRole("region", { name: "In the atlas" }),
    ).toContainText(
      "Studio's owners and admins call you Supplier. It changes nothing you can open.",
    );
    await checkInBothThemes(
      boPage,
      testInfo,
      ".settings-window",
      "you-in-workspace",
    );
    expect(record.name, "his own name stays his").toBe("Acme Studio");

    // All of it is there after a reload.
    await boPage.keyboard.press("Escape");
    await boPage.reload();
    await expect(root(boPage)).toHaveAttribute("data-org-colour", "forest", {
      timeout: 30_000,
    });
    await openSettingsAt(boPage, "You in Studio");
    const again = settingsOf(boPage);
    await expect(
      again.getByRole("textbox", { name: "Name in Studio" }),
    ).toHaveValue("Bo Brand");
    await expect(again.getByRole("textbox", { name: "Job title" })).toHaveValue(
      "Buyer",
    );
    await expect(
      again.getByRole("textbox", { name: "What I call this workspace" }),
    ).toHaveValue("Studio");
    await expect(
      again.getByRole("radio", { name: "Use my own" }),
    ).toBeChecked();
    await expect(
      again
        .getByRole("group", { name: "My main colour" })
        .getByRole("button", { name: "Forest" }),
    ).toHaveAttribute("aria-pressed", "true");
    await expect(
      again
        .getByRole("region", { name: "Your profile in Studio" })
        .locator("img.face-picture"),
    ).toBeVisible();
  });
});

test("a workspace kept on this computer shows where it lives and offers to turn on sync", async ({
  page,
}, testInfo) => {
  const server = await startServe();
  try {
    const folder = await channelOnPage(page, server, {});
    const workspace = path.dirname(folder);
    await openSettingsAt(page, "Overview");
    const where = section(page, "Where it lives");
    await expect(where).toContainText(
      "Kept on this computer. No account, no server, no sync.",
    );
    await expect(where).toContainText(`Folder on this computer: ${workspace}.`);
    await expect(page.locator(".settings-applies")).toHaveText(
      "Applies to: this computer only.",
    );
    await checkInBothThemes(
      page,
      testInfo,
      ".settings-window",
      "kept-here-overview",
    );
    // Without an account, turning on sync asks for a sign-in.
    await press(where.getByRole("button", { name: "Turn on sync…" }));
    await expect(where.getByRole("status")).toHaveText(
      "Sign in with Google or Microsoft to sync Team.",
    );
    await press(
      where.getByRole("button", { name: "See it under This computer" }),
    );
    await expect(page.locator("#settings-page-title")).toHaveText(
      "Workspaces and channels on this computer",
    );
  } finally {
    await server.stop();
  }
});

test("an owner uploads a logo, may leave beside a second owner, and deleting the workspace says why it failed before it goes", async ({
  browser,
}, testInfo) => {
  await withTeam(browser, async (standin, join) => {
    const state = standin.state;
    const ada = state.addUser({ email: "ada@example.test", name: "Ada" });
    const cy = state.addUser({ email: "cy@example.test", name: "Cy" });
    const org = state.addOrg({ name: "Acme", ownerId: ada.id });
    state.addMember(org.id, cy.id, "owner");
    state.addVault({ organizationId: org.id, name: "Plans" });
    const page = await join(ada, "Plans", "Acme");

    // A logo: the picture is cropped square and uploaded, and the tile shows it.
    await openSettingsAt(page, "Overview");
    const looks = section(page, "Logo and workspace colours");
    await looks.getByLabel("Logo image").setInputFiles({
      name: "logo.png",
      mimeType: "image/png",
      buffer: png(60, 30),
    });
    await expect(
      looks.locator(".workspace-face img.face-picture"),
    ).toBeVisible();
    expect(state.orgs.get(org.id).iconBytes.length).toBeGreaterThan(0);
    await looks.getByLabel("Logo image").setInputFiles({
      name: "logo.png",
      mimeType: "image/png",
      buffer: Buffer.from("not a picture"),
    });
    await expect(looks.getByRole("alert")).toHaveText(
      "That image could not be used. Choose a PNG, JPEG or WebP picture.",
    );

    await goTo(page, "Leave or delete");
    const leave = settingsOf(page);
    await expect(
      leave.getByRole("heading", { name: "Leave Acme" }),
    ).toBeVisible();
    await expect(
      leave.getByRole("button", { name: "Leave Acme…" }),
    ).toBeVisible();

    await press(leave.getByRole("button", { name: "Delete workspace…" }));
    const confirm = page.getByRole("dialog", { name: "Delete Acme?" });
    await expect(confirm).toContainText(
      "Everyone loses Acme: its channels, members, teams and invitations.",
    );
    const go = confirm.getByRole("button", { name: "Delete workspace" });
    await expect(go).toBeDisabled();
    await typeInto(
      confirm.getByRole("textbox", { name: "Type Acme to confirm" }),
      "Acme",
    );
    await checkInBothThemes(
      page,
      testInfo,
      ".confirm-dialog",
      "delete-workspace",
    );

    standin.faults.set(`DELETE /api/orgs/${org.id}`, {
      status: 409,
      code: "busy",
      message: "The workspace is busy",
      times: 1,
    });
    await press(go);
    await expect(confirm.getByRole("alert")).toHaveText(
      "The workspace is busy",
    );
    await expect(
      page
        .locator(".toast-text")
        .filter({ hasText: "Couldn't delete it: The workspace is busy" }),
    ).toBeVisible();
    expect(state.orgs.has(org.id)).toBe(true);

    await press(go);
    await expect(
      page.locator(".toast-text").filter({ hasText: "Acme deleted." }),
    ).toBeVisible();
    await expect(settingsOf(page)).toHaveCount(0);
    expect(state.orgs.has(org.id)).toBe(false);
  });
});

// The channel's "Who can open it" page between two members of one workspace, each with a real
// `tavlen --serve`, the shipped page in a browser of their own, and the stand-in: the owner Ada
// gives Bo the whole channel, changes his level and takes it away, all by keyboard, and Bo's own
// page follows each change; a refused change shows the server's words and leaves Bo as he was; a
// guest invitation gives a link, and one for a member is refused with the page's sentence. A
// member held at read-only on a note shows as Restricted on the owner's page and as held for him on
// his own, whose detail shows the modes without controls, and the share dialog says the lock still
// holds him; without the server's list of items the file tree's are shown and a team is given one
// note; a member's own request for access reads Waiting on his page, then the manager's decline
// with its reason. Axe finds no serious violations on the page.
import { expect, test, checkInBothThemes } from "./fixtures.mjs";
import { withTeam } from "./teamComputers.mjs";

/** The workspace Team of the owner Ada with the members Bo and Cleo, and its channel Notes with one note. */
function team(standin) {
  const state = standin.state;
  const ada = state.addUser({ email: "ada@example.test", name: "Ada" });
  const bo = state.addUser({ email: "bo@example.test", name: "Bo" });
  const cleo = state.addUser({ email: "cleo@example.test", name: "Cleo" });
  const org = state.addOrg({ name: "Team", ownerId: ada.id });
  state.addMember(org.id, bo.id);
  state.addMember(org.id, cleo.id);
  const vault = state.addVault({ organizationId: org.id, name: "Notes" });
  const plan = state.addNote({ vaultId: vault.id, relPath: "Plan.md" });
  standin.docs.setText(plan.docId, "# Plan\n");
  return { state, ada, bo, cleo, org, vault };
}

/** Opens the settings on "Who can open it" with the keyboard. */
async function openAccess(page) {
  await page.getByRole("button", { name: "Search", exact: true }).focus();
  await page.keyboard.press("Control+Comma");
  const settings = page.getByRole("dialog", { name: "Settings" });
  await expect(settings).toBeVisible();
  await settings.getByRole("navigation", { name: "Settings pages" }).getByRole("link", { name: "Who can open it" }).focus();
  await page.keyboard.press("Enter");
  await expect(page.locator("#settings-page-title")).toHaveText("Who can open it");
  return settings;
}

/** Picks `option` of the menu behind `button` with the arrow keys. */
async function chooseInMenu(page, button, option) {
  const menu = page.getByRole("menu");
  const focused = menu.locator("[role='menuitemradio']:focus");
  const focusedLabel = () => menu.locator(":focus > span:nth-child(2)").textContent({ timeout: 1_000 });
  // The menu closes on any scroll, and the page may still be settling after the last change: the
  // pick starts again until the option holds the focus in an open menu.
  await expect(async () => {
    if ((await focused.count()) === 0) {
      await button.focus();
      await page.keyboard.press("Enter");
    }
    await expect(focused).toHaveCount(1, { timeout: 1_000 });
    for (let i = 0; i < 6 && (await focusedLabel()) !== option; i += 1) await page.keyboard.press("ArrowDown");
    expect(await focusedLabel()).toBe(option);
  }).toPass({ timeout: 20_000 });
  await page.keyboard.press("Enter");
  await expect(menu).toHaveCount(0);
}

test("an owner gives a member the whole channel, changes and removes it, the member's page follows, and refusals show why", async ({
  browser,
}, testInfo) => {
  test.slow();
  await withTeam(browser, async (standin, join) => {
    const { state, ada, bo, vault } = team(standin);
    const boShares = () =>
      [...state.shares.values()].filter((s) => s.resourceType === "vault" && s.principalId === bo.id).map((s) => s.permission);

    const a = await join(ada, "Notes", "Team");
    const b = await join(bo, "Notes", "Team");
    const mine = await openAccess(a);
    const his = await openAccess(b);

    await expect(mine.getByText("Everyone can edit", { exact: true })).toBeVisible();
    const whoIsIn = his.getByRole("list", { name: "Who has the whole channel" });
    await expect(whoIsIn.getByRole("listitem").filter({ hasText: "Everyone in Team" })).toContainText("Can edit");
    await expect(whoIsIn.getByText("Bo (you)")).toHaveCount(0);
    await checkInBothThemes(a, testInfo, ".settings-window", "channel-access");

    // Giving: Bo is the first one to choose; Can edit is one below the Can view it starts on.
    const giveTo = mine.getByRole("combobox", { name: "Give the whole channel to…" });
    await giveTo.focus();
    await a.keyboard.press("ArrowDown");
    await expect(giveTo).toHaveValue(bo.id);
    await a.keyboard.press("Tab");
    await a.keyboard.press("ArrowDown");
    await expect(mine.getByRole("combobox", { name: "Level to give" })).toHaveValue("edit");
    await a.keyboard.press("Tab");
    await a.keyboard.press("Enter");
    const boMenu = mine.getByRole("button", { name: /^Access for Bo:/ });
    await expect(boMenu).toHaveAccessibleName("Access for Bo: Can edit");
    expect(boShares()).toEqual(["edit"]);
    const boRow = whoIsIn.getByRole("listitem").filter({ hasText: "Bo (you)" });
    await expect(boRow, "Bo's page follows the new share").toContainText("Can edit", { timeout: 20_000 });

    // Changing his level makes the new share before the old one goes.
    await chooseInMenu(a, boMenu, "Can view");
    await expect(boMenu).toHaveAccessibleName("Access for Bo: Can view");
    expect(boShares()).toEqual(["view"]);
    await expect(boRow).toContainText("Can view", { timeout: 20_000 });

    // A refused change shows the server's words and leaves Bo's level as it was.
    standin.faults.set("POST /api/shares", {
      status: 403,
      code: "not_channel_manager",
      message: "This channel's access is being changed elsewhere.",
      times: 1,
    });
    await chooseInMenu(a, boMenu, "Full access");
    await expect(mine.getByRole("alert")).toHaveText("This channel's access is being changed elsewhere.");
    await expect(boMenu).toHaveAccessibleName("Access for Bo: Can view");
    expect(boShares()).toEqual(["view"]);

    // Removing asks first; Bo's page no longer lists him.
    await chooseInMenu(a, boMenu, "Remove");
    const confirm = a.getByRole("alertdialog", { name: "Take this channel away from Bo?" });
    await expect(confirm).toContainText("Anything shared with them folder by folder, or with everyone, stays.");
    await a.keyboard.press("Tab");
    await expect(confirm.getByRole("button", { name: "Take it away" })).toBeFocused();
    await a.keyboard.press("Enter");
    await expect(boMenu).toHaveCount(0);
    expect(boShares()).toEqual([]);
    await expect(whoIsIn.getByText("Bo (you)"), "Bo's page follows the removal").toHaveCount(0, { timeout: 20_000 });

    // A guest invitation gives a link; one for a member of the workspace is refused.
    const address = mine.getByRole("textbox", { name: "Guest's email address" });
    for (const [typed, said] of [
      ["bo@example.test", "That person is already in Team. Give them access by name above instead."],
      ["not an address", "Enter the guest's email address."],
    ]) {
      await address.focus();
      await a.keyboard.press("Control+A");
      await a.keyboard.type(typed);
      await a.keyboard.press("Enter");
      await expect(mine.getByRole("alert")).toHaveText(said);
    }
    expect(state.guestInvitations.size).toBe(0);
    await address.focus();
    await a.keyboard.press("Control+A");
    await a.keyboard.type("  Sam@Northwind.example ");
    await a.keyboard.press("Enter");
    await expect(mine.getByText("sam@northwind.example is invited to this channel as a guest.")).toBeVisible();
    const [invitation] = state.guestInvitations.values();
    expect(invitation.grants).toEqual([{ resourceType: "vault", resourceId: vault.id, permission: "view" }]);
    await expect(mine.getByRole("textbox", { name: "Send them the link:" })).toHaveValue(
      `https://invite.example.test/guest/${invitation.id}`,
    );
  });
});

test("an owner sets a folder Private and Read-only for the team, and what is inside follows it", async ({
  browser,
}, testInfo) => {
  test.slow();
  await withTeam(browser, async (standin, join) => {
    const state = standin.state;
    const ada = state.addUser({ email: "ada@example.test", name: "Ada" });
    const org = state.addOrg({ name: "Team", ownerId: ada.id });
    const vault = state.addVault({ organizationId: org.id, name: "Notes" });
    const docs = { id: "folder-docs", vaultId: vault.id, name: "Docs", path: "Docs", parentId: null, color: null };
    state.folders.set(docs.id, docs);
    const brief = state.addNote({ vaultId: vault.id, relPath: "Docs/Brief.md", folderId: docs.id });
    const plan = state.addNote({ vaultId: vault.id, relPath: "Plan.md" });
    const bo = state.addUser({ email: "bo@example.test", name: "Bo" });
    state.addMember(org.id, bo.id);
    standin.docs.setText(brief.docId, "# Brief\n");
    standin.docs.setText(plan.docId, "# Plan\n");
    const rulesOn = (id) => [...state.shares.values()].filter((s) => s.resourceId === id).map((s) => s.permission);

    const a = await join(ada, "Notes", "Team");
    const settings = await openAccess(a);
    const items = settings.getByRole("list", { name: "Folders and notes" });
    await expect(items.getByRole("listitem")).toHaveText([/^▸Docs Shared$/, /^Plan Shared$/]);

    await items.getByRole("button", { name: "Docs", exact: true }).focus();
    await a.keyboard.press("Enter");
    const modes = settings.getByRole("radiogroup", { name: "Access for Docs" });
    await expect(modes.getByRole("radio", { name: /^Private/ })).toBeEnabled();
    await modes.getByRole("radio", { name: /^Private/ }).focus();
    await a.keyboard.press("Enter");
    const confirm = a.getByRole("alertdialog", { name: "Make “Docs” private?" });
    await expect(confirm).toContainText("The team loses access to this folder and everything inside it.");
    await a.keyboard.press("Tab");
    await a.keyboard.press("Enter");
    await expect(modes.getByRole("radio", { name: /^Private/ })).toHaveAttribute("aria-checked", "true");
    expect(rulesOn(docs.id)).toEqual(["denied"]);
    await expect(settings.getByText(/^Nobody reaches this folder, and the channel being Shared doesn't override it\. /)).toBeVisible();

    // The note inside is private too, and cannot be set on its own.
    await items.getByRole("button", { name: "Expand Docs" }).focus();
    await a.keyboard.press("Enter");
    await items.getByRole("button", { name: "Brief", exact: true }).focus();
    await a.keyboard.press("Enter");
    await expect(settings.getByText("Docs is private, so this note is too: the team can't reach it.")).toBeVisible();
    await expect(settings.getByRole("radiogroup", { name: "Access for Brief" }).getByRole("radio", { name: /^Shared/ })).toBeDisabled();

    // Read-only in a Shared channel is a lock for everyone, made before the block goes.
    await settings.getByRole("button", { name: "Open Docs ›" }).focus();
    await a.keyboard.press("Enter");
    await expect(modes.getByRole("radio", { name: /^Read-only/ })).toBeEnabled();
    await modes.getByRole("radio", { name: /^Read-only/ }).focus();
    await a.keyboard.press("Enter");
    await expect(modes.getByRole("radio", { name: /^Read-only/ })).toHaveAttribute("aria-checked", "true");
    expect(rulesOn(docs.id)).toEqual(["locked"]);
    await expect(items.getByRole("listitem").filter({ hasText: "Brief" })).toContainText("Read-only");
    await items.getByRole("button", { name: "Brief", exact: true }).focus();
    await a.keyboard.press("Enter");
    await expect(settings.getByText("Access is managed by Docs, so this note is read-only.")).toBeVisible();
    await expect(settings.getByRole("radiogroup", { name: "Access for Brief" }).getByRole("radio", { name: /^Private/ })).toBeDisabled();

    // One person is hidden from a note after a confirmation; the others keep what the note gives them.
    await items.getByRole("button", { name: "Plan", exact: true }).focus();
    await a.keyboard.press("Enter");
    const people = settings.getByRole("list", { name: "Who can access Plan" });
    await expect(people.getByRole("listitem", { name: "Ada" })).toContainText("Owner · can edit");
    await expect(people.getByRole("listitem", { name: "Bo" })).toContainText("Inherited · can edit");
    await expect(settings.locator(".access-people")).toContainText("Your AI AI · connector");
    await expect(settings.locator(".access-people")).toContainText("Reads & edits");
    await checkInBothThemes(a, testInfo, ".settings-window", "channel-access-note");
    await settings.locator(".access-people").getByRole("textbox", { name: "Guest's email address" }).focus();
    await a.keyboard.type("sam@northwind.example");
    await a.keyboard.press("Enter");
    await expect(settings.getByText("sam@northwind.example is invited to this note as a guest.")).toBeVisible();
    expect([...state.guestInvitations.values()].map((i) => i.grants)).toEqual([
      [{ resourceType: "file", resourceId: plan.docId, permission: "view" }],
    ]);
    await chooseInMenu(a, people.getByRole("button", { name: /^Access for Bo here:/ }), "Private");
    const hide = a.getByRole("alertdialog", { name: "Hide “Plan” from Bo?" });
    await expect(hide).toContainText("Bo loses access to this note. It is removed from their computers");
    await a.keyboard.press("Tab");
    await a.keyboard.press("Enter");
    await expect(people.getByRole("listitem", { name: "Bo" })).toContainText("Private · hidden from them");
    expect([...state.shares.values()].filter((s) => s.resourceId === plan.docId).map((s) => [s.principalId, s.permission])).toEqual([
      [bo.id, "denied"],
    ]);

    // Once every top-level item is Read-only, the setting for everyone says that is what the team gets.
    await expect(settings.getByRole("radiogroup", { name: "Access for Plan" }).getByRole("radio", { name: /^Read-only/ })).toBeEnabled();
    await settings.getByRole("radiogroup", { name: "Access for Plan" }).getByRole("radio", { name: /^Read-only/ }).focus();
    await a.keyboard.press("Enter");
    await expect(
      settings.getByText(/The setting for everyone is Shared, but every folder and note is set to Read-only, so that is what the team gets\./),
    ).toBeVisible();
  });
});

test("a private channel is shown by request, and its manager gives one request access and declines another", async ({
  browser,
}) => {
  test.slow();
  await withTeam(browser, async (standin, join) => {
    const { state, ada, bo, cleo, vault } = team(standin);
    vault.teamAccess = "private";

    const a = await join(ada, "Notes", "Team");
    const settings = await openAccess(a);
    await expect(settings.getByText("Not shared with everyone", { exact: true })).toBeVisible();
    await expect(settings.getByRole("button", { name: "Share at Can view" })).toBeVisible();

    await settings.getByRole("button", { name: "Show by request" }).focus();
    await a.keyboard.press("Enter");
    const confirm = a.getByRole("alertdialog", { name: "Show this channel by request?" });
    await expect(confirm).toContainText("Name: Notes");
    await expect(confirm).toContainText("People: Nobody named yet");
    await a.keyboard.press("Tab");
    await a.keyboard.press("Enter");
    await expect(settings.getByText("Not shared; everyone sees its name and description, and can ask")).toBeVisible();
    expect(vault.teamAccess).toBe("by_request");
    await expect(settings.getByText("No requests waiting.")).toBeVisible();

    // Two members ask; the manager's list follows.
    for (const [person, note] of [
      [bo, "For the launch"],
      [cleo, ""],
    ]) {
      const token = await standin.signIn(person.email);
      const asked = await fetch(`${standin.url}/api/vaults/${vault.id}/access-requests`, {
        method: "POST",
        headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
        body: JSON.stringify({ note }),
      });
      expect(asked.status).toBe(200);
    }
    const requests = settings.getByRole("list", { name: "Requests" });
    await expect(requests.getByRole("listitem")).toHaveCount(2, { timeout: 20_000 });

    const boRequest = requests.getByRole("listitem", { name: "Bo" });
    await expect(boRequest).toContainText("For the launch");
    await boRequest.getByRole("combobox", { name: "Level for Bo" }).focus();
    await a.keyboard.press("ArrowDown");
    await a.keyboard.press("Tab");
    await a.keyboard.press("Enter");
    await expect(requests.getByRole("listitem")).toHaveCount(1);
    await expect(settings.getByRole("button", { name: "Access for Bo: Can edit" })).toBeVisible();

    const cleoRequest = requests.getByRole("listitem", { name: "Cleo" });
    await cleoRequest.getByRole("button", { name: "Decline", exact: true }).focus();
    await a.keyboard.press("Enter");
    await cleoRequest.getByRole("textbox", { name: "Reason for declining (optional)" }).focus();
    await a.keyboard.type("  Not this quarter ");
    await a.keyboard.press("Tab");
    await expect(cleoRequest.getByRole("button", { name: "Decline Cleo" })).toBeFocused();
    await a.keyboard.press("Enter");
    await expect(settings.getByText("No requests waiting.")).toBeVisible();
    const decided = [...state.accessRequests.values()].map((r) => [r.name, r.status, r.reason]);
    expect(decided).toEqual([
      ["Bo", "granted", null],
      ["Cleo", "declined", "Not this quarter"],
    ]);
  });
});

/** Presses ArrowDown on the focused select until it holds `value`. */
async function selectByKeys(page, select, value) {
  await select.focus();
  for (let i = 0; i < 8 && (await select.inputValue()) !== value; i += 1) await page.keyboard.press("ArrowDown");
  await expect(select).toHaveValue(value);
}

/** Opens the file tree's menu on its focused row and moves to the entry `name`. */
async function treeMenuEntry(page, name) {
  await page.getByRole("button", { name: "Select items" }).focus();
  await page.keyboard.press("Tab");
  await expect
    .poll(() => page.evaluate(() => document.activeElement?.closest('[role="tree"]')?.getAttribute("aria-label")))
    .toBe("Files");
  await page.keyboard.press("Shift+F10");
  await expect(page.getByRole("menu")).toBeVisible();
  for (let i = 0; i < 20; i++) {
    if ((await page.evaluate(() => document.activeElement?.textContent ?? "")).startsWith(name)) return;
    await page.keyboard.press("ArrowDown");
  }
  throw new Error(`the keyboard never reached ${name}`);
}

test("a member held at read-only on a note is Restricted on both pages, and the share dialog says the lock holds", async ({
  browser,
}, testInfo) => {
  test.slow();
  await withTeam(browser, async (standin, join) => {
    const { state, ada, bo, vault } = team(standin);
    const plan = [...state.notes.values()].find((n) => n.vaultId === vault.id);
    const rulesOnPlan = () =>
      [...state.shares.values()]
        .filter((s) => s.resourceId === plan.docId)
        .map((s) => [s.resourceType, s.principalId, s.permission]);

    const a = await join(ada, "Notes", "Team");
    const b = await join(bo, "Notes", "Team");
    const mine = await openAccess(a);
    const his = await openAccess(b);

    // Ada holds Bo at Can view on Plan: a lock for him on the note, made as a `file`.
    const items = mine.getByRole("list", { name: "Folders and notes" });
    await items.getByRole("button", { name: "Plan", exact: true }).focus();
    await a.keyboard.press("Enter");
    const people = mine.getByRole("list", { name: "Who can access Plan" });
    await chooseInMenu(a, people.getByRole("button", { name: /^Access for Bo here:/ }), "Can view");
    await expect(people.getByRole("listitem", { name: "Bo" })).toContainText("Read-only · locked");
    expect(rulesOnPlan()).toEqual([["file", bo.id, "locked"]]);
    const adaRow = items.getByRole("listitem").filter({ hasText: "Plan" });
    await expect(adaRow.locator(".access-tag")).toHaveText("Restricted");
    await expect(adaRow.getByRole("img", { name: "Bo is held at read-only" })).toBeVisible();
    await checkInBothThemes(a, testInfo, ".settings-window", "channel-access-restricted");

    // Bo, who does not manage the channel, sees the same badge as a lock held for him, and a detail
    // with the modes shown but not his to change.
    const hisItems = his.getByRole("list", { name: "Folders and notes" });
    const boRow = hisItems.getByRole("listitem").filter({ hasText: "Plan" });
    await expect(boRow.getByRole("img", { name: "You are held at read-only" }), "Bo's page follows the lock").toBeVisible({
      timeout: 20_000,
    });
    await expect(boRow.locator(".access-tag")).toHaveText("Restricted");
    await hisItems.getByRole("button", { name: "Plan", exact: true }).focus();
    await b.keyboard.press("Enter");
    const modes = his.getByRole("radiogroup", { name: "Access for Plan" });
    await expect(modes.getByRole("radio", { name: /^Shared/ })).toHaveAttribute("aria-checked", "true");
    for (const mode of [/^Shared/, /^Read-only/, /^Private/]) await expect(modes.getByRole("radio", { name: mode })).toBeDisabled();
    await expect(
      his.getByText(
        "Only someone with Full access to this channel, an owner or an admin can see who reaches each folder and note, and change it.",
      ),
    ).toBeVisible();
    await expect(his.getByRole("list", { name: "Who can access Plan" })).toHaveCount(0);
    await checkInBothThemes(b, testInfo, ".settings-window", "channel-access-member");

    // Sharing Plan with Bo at Can edit from the tree is saved, and the dialog says the lock still holds him.
    await a.keyboard.press("Escape");
    await expect(a.getByRole("dialog", { name: "Settings" })).toHaveCount(0);
    await treeMenuEntry(a, "Share…");
    await a.keyboard.press("Enter");
    const dialog = a.getByRole("dialog", { name: "Share Plan (file)" });
    await expect(dialog.locator(".share-dialog-people li")).toHaveText([/Bo\s*Held at read-only/]);
    await selectByKeys(a, dialog.getByRole("combobox", { name: "Member" }), bo.id);
    await selectByKeys(a, dialog.getByRole("combobox", { name: "Permission" }), "edit");
    await a.keyboard.press("Tab");
    await expect(dialog.getByRole("button", { name: "Share", exact: true })).toBeFocused();
    await a.keyboard.press("Enter");
    await expect(dialog.getByRole("status")).toHaveText(
      "Saved, but it does not give Bo edit yet: a lock on this item or a folder above it holds Bo at read-only. Unlock it to let this through.",
    );
    expect(rulesOnPlan().sort()).toEqual([
      ["file", bo.id, "edit"],
      ["file", bo.id, "locked"],
    ]);
    await checkInBothThemes(a, testInfo, ".share-dialog", "share-dialog-held");
  });
});

test("without the server's list of items the file tree's are shown, and a team is given one note", async ({
  browser,
}, testInfo) => {
  test.slow();
  await withTeam(browser, async (standin, join) => {
    const { state, ada, bo, org, vault } = team(standin);
    const docs = { id: "folder-docs", vaultId: vault.id, name: "Docs", path: "Docs", parentId: null, color: null };
    state.folders.set(docs.id, docs);
    const brief = state.addNote({ vaultId: vault.id, relPath: "Docs/Brief.md", folderId: docs.id });
    standin.docs.setText(brief.docId, "# Brief\n");
    state.teams.set("team-design", { id: "team-design", organizationId: org.id, name: "Design", members: new Set([ada.id, bo.id]) });
    standin.faults.set(`GET /api/vaults/${vault.id}/access-tree`, { status: 503, code: "unavailable", message: "Try later" });

    const a = await join(ada, "Notes", "Team");
    const settings = await openAccess(a);
    await expect(settings.getByRole("list", { name: "Teams" }).getByRole("listitem")).toHaveText(/Design\s*Team\s*2 people/);
    const items = settings.getByRole("list", { name: "Folders and notes" });
    await expect(items.getByRole("listitem")).toHaveText([/^▸Docs Shared$/, /^Plan Shared$/]);

    // The folder's notes come from the tree, loaded when the folder is opened.
    await items.getByRole("button", { name: "Expand Docs" }).focus();
    await a.keyboard.press("Enter");
    await expect(items.getByRole("button", { name: "Brief", exact: true })).toBeVisible();
    await expect(items.getByRole("button", { name: "Collapse Docs" })).toBeFocused();
    await items.getByRole("button", { name: "Brief", exact: true }).focus();
    await a.keyboard.press("Enter");
    await expect(settings.getByRole("group", { name: "Brief" })).toContainText("Docs ›");

    const teams = settings.getByRole("list", { name: "Teams on Brief" });
    const design = teams.getByRole("button", { name: /^Access for Design here:/ });
    await expect(design).toHaveAccessibleName("Access for Design here: Inherited");
    await chooseInMenu(a, design, "Can edit");
    await expect(design).toHaveAccessibleName("Access for Design here: Can edit");
    const onBrief = () =>
      [...state.shares.values()]
        .filter((s) => s.resourceId === brief.docId)
        .map((s) => [s.resourceType, s.principalType, s.principalId, s.permission]);
    expect(onBrief()).toEqual([["file", "team", "team-design", "edit"]]);
    await checkInBothThemes(a, testInfo, ".settings-window", "channel-access-team-on-note");

    // Back to Inherited takes the team's share away again.
    await chooseInMenu(a, design, "Inherited");
    await expect(design).toHaveAccessibleName("Access for Design here: Inherited");
    expect(onBrief()).toEqual([]);
  });
});

test("a member's own request for access shows Waiting, then the manager's decline with its reason", async ({
  browser,
}, testInfo) => {
  test.slow();
  await withTeam(browser, async (standin, join) => {
    const { state, ada, bo, org } = team(standin);
    const secret = state.addVault({ organizationId: org.id, name: "Secret", access: { [ada.id]: "write" } });
    secret.teamAccess = "by_request";
    const roadmap = state.addNote({ vaultId: secret.id, relPath: "Roadmap.md" });
    standin.docs.setText(roadmap.docId, "# Roadmap\n");

    const a = await join(ada, "Secret", "Team");
    const b = await join(bo, "Notes", "Team");
    const token = await standin.signIn(bo.email);
    const asked = await fetch(`${standin.url}/api/vaults/${secret.id}/access-requests`, {
      method: "POST",
      headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
      body: JSON.stringify({ note: "For the launch" }),
    });
    expect(asked.status).toBe(200);

    /** Opens Bo's own page in the workspace and answers its requests list. */
    const hisRequests = async () => {
      await b.getByRole("button", { name: "Search", exact: true }).focus();
      await b.keyboard.press("Control+Comma");
      const settings = b.getByRole("dialog", { name: "Settings" });
      await settings.getByRole("navigation", { name: "Settings pages" }).getByRole("link", { name: "You in Team" }).focus();
      await b.keyboard.press("Enter");
      return settings.getByRole("list", { name: "Your requests for access" });
    };
    const waiting = await hisRequests();
    await expect(waiting.getByRole("listitem")).toHaveText([/^Secret\s*Waiting$/]);
    await checkInBothThemes(b, testInfo, ".settings-window", "own-access-requests");
    await b.keyboard.press("Escape");
    await expect(b.getByRole("dialog", { name: "Settings" })).toHaveCount(0);

    const mine = await openAccess(a);
    const request = mine.getByRole("list", { name: "Requests" }).getByRole("listitem", { name: "Bo" });
    await request.getByRole("button", { name: "Decline", exact: true }).focus();
    await a.keyboard.press("Enter");
    await request.getByRole("textbox", { name: "Reason for declining (optional)" }).focus();
    await a.keyboard.type("Not this quarter");
    await a.keyboard.press("Tab");
    await a.keyboard.press("Enter");
    await expect(mine.getByText("No requests waiting.")).toBeVisible();

    const decided = await hisRequests();
    await expect(decided.getByRole("listitem")).toHaveText([/^Secret\s*Declined: Not this quarter$/]);
  });
});

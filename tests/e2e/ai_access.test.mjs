// The AI connector page and a channel's AI access on the shipped page over real hosts and the
// stand-in, by keyboard: an approved AI app is disconnected; access keys are made (limited to a
// channel, read only, for 30 days), shown once, replaced and revoked; a server that ignores the
// limits gets its key revoked and the page says why. Between two members, the owner switching AI
// off for a channel locks the member's own switch on his page, and the member's own switch is his
// alone. Axe finds no serious violations on either page.
import { test, expect, checkInBothThemes } from "./fixtures.mjs";
import { withTeam } from "./teamComputers.mjs";

const DAY = 24 * 3_600_000;

/**
 * Acme of the owner Ada with the member Bo: the channels Plans and Notes, and Sealed with AI off.
 * Each has an approved AI app, so the page does not offer to connect one.
 */
function acme(standin) {
  const state = standin.state;
  const ada = state.addUser({ email: "ada@example.test", name: "Ada" });
  const bo = state.addUser({ email: "bo@example.test", name: "Bo" });
  const org = state.addOrg({ name: "Acme", ownerId: ada.id });
  state.addMember(org.id, bo.id);
  const plans = state.addVault({ organizationId: org.id, name: "Plans" });
  state.addNote({ vaultId: plans.id, relPath: "Plan.md" });
  state.addVault({ organizationId: org.id, name: "Notes" });
  const sealed = state.addVault({ organizationId: org.id, name: "Sealed" });
  sealed.aiAllowed = false;
  const approved = new Date(Date.now() - 3 * DAY).toISOString();
  state.aiConnectors.set(ada.id, [{ clientId: "app1", name: "Claude Desktop", connectedAt: approved, lastUsedAt: approved }]);
  state.aiConnectors.set(bo.id, [{ clientId: "app2", name: "Cursor", connectedAt: approved }]);
  return { state, ada, bo, plans };
}

/** Opens the settings on the page `name` with the keyboard. */
async function openSettingsPage(page, name) {
  const settings = page.getByRole("dialog", { name: "Settings" });
  if (!(await settings.isVisible())) {
    await page.getByRole("button", { name: "Search", exact: true }).focus();
    await page.keyboard.press("Control+Comma");
    await expect(settings).toBeVisible();
  }
  await settings.getByRole("navigation", { name: "Settings pages" }).getByRole("link", { name, exact: true }).focus();
  await page.keyboard.press("Enter");
  await expect(page.locator("#settings-page-title")).toHaveText(name);
  return settings;
}

/** Presses the control with the keyboard: focus, then Enter (Space for a check box or switch). */
async function press(control, key = "Enter") {
  await control.focus();
  await control.page().keyboard.press(key);
}

test("the AI connector page disconnects an app and makes, shows once, replaces and revokes access keys", async ({
  browser,
}, testInfo) => {
  test.slow();
  await withTeam(browser, async (standin, join) => {
    const { state, ada, plans } = acme(standin);
    const seeded = state.addMcpToken(ada.id, {
      name: "Laptop",
      readOnly: true,
      lastClient: "claude-code/1.0.2",
      lastUsedAt: new Date(Date.now() - 10_000).toISOString(),
      useCount: 3,
      expiresAt: new Date(Date.now() + 5 * DAY).toISOString(),
    });
    const keys = () => state.mcpTokens.get(ada.id);
    const page = await join(ada, "Plans", "Acme");
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    const settings = await openSettingsPage(page, "AI connector");

    await expect(settings.getByRole("textbox", { name: "Connector address" })).toHaveValue(`${standin.url}/api/mcp`);
    await press(settings.getByRole("button", { name: "Copy the connector address" }));
    await expect(settings.getByRole("button", { name: "Copied ✓" })).toBeVisible();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(`${standin.url}/api/mcp`);

    // The key made elsewhere: connected a moment ago from Claude Code, read only, ending in 5 days.
    const connections = settings.getByRole("list", { name: "Connections" });
    const laptop = connections.getByRole("listitem", { name: "Laptop" });
    await expect(laptop).toContainText("Connected");
    await expect(laptop).toContainText(`Claude Code · ${seeded.tokenPrefix} · 3 calls · last active just now`);
    await expect(laptop).toContainText("Read only, every channel · Ending");
    await press(laptop.getByRole("button", { name: "Tools · 2" }));
    const tools = laptop.getByRole("list", { name: "Tools of Laptop" });
    await expect(tools.getByRole("listitem")).toHaveText(["read search_notes", "read read_note"]);
    await press(laptop.getByRole("button", { name: "Hide tools" }));
    await expect(tools).toHaveCount(0);

    // Disconnecting the approved app.
    const apps = settings.getByRole("list", { name: "Connected AI" });
    await expect(apps.getByRole("listitem")).toContainText("Claude Desktop");
    await press(apps.getByRole("button", { name: "Disconnect Claude Desktop" }));
    const confirm = page.getByRole("alertdialog", { name: "Disconnect Claude Desktop?" });
    await expect(confirm).toContainText("It loses access to your notes straight away");
    await press(confirm.getByRole("button", { name: "Disconnect" }));
    await expect(settings.getByText("No AI connected through the browser.")).toBeVisible();
    expect(state.aiConnectors.get(ada.id)).toEqual([]);

    // A key for Plans alone, read only, for 30 days: nothing can be made until a channel is chosen.
    const name = settings.getByRole("textbox", { name: "Key name" });
    const create = settings.getByRole("button", { name: "Create key" });
    await name.focus();
    await page.keyboard.type("  Desk  ");
    await press(settings.getByRole("checkbox", { name: "Only some channels" }), "Space");
    const choice = settings.getByRole("group", { name: "Channels this key reaches" });
    await expect(choice.getByRole("checkbox")).toHaveCount(2);
    await expect(choice.getByRole("checkbox", { name: "Sealed (Acme)" })).toHaveCount(0);
    await expect(create).toBeDisabled();
    await press(choice.getByRole("checkbox", { name: "Plans (Acme)" }), "Space");
    await expect(create).toBeEnabled();
    await press(settings.getByRole("checkbox", { name: "Read only" }), "Space");
    await settings.getByRole("combobox", { name: "Lasts" }).focus();
    await page.keyboard.press("ArrowUp");
    await expect(settings.getByRole("combobox", { name: "Lasts" })).toHaveValue("30");
    await press(name);

    const secret = settings.getByRole("textbox", { name: "Your new access key" });
    await expect(secret).toBeFocused();
    const made = keys().find((k) => k.name === "Desk");
    expect(made).toMatchObject({ readOnly: true, vaultIds: [plans.id], days: 30 });
    const text = await secret.inputValue();
    expect(text.startsWith(made.tokenPrefix)).toBe(true);
    await expect(settings.getByRole("heading", { name: "Copy your key now. It won't be shown again" })).toBeVisible();
    await expect(settings.getByLabel("Command for Claude Code")).toHaveText(
      `claude mcp add --transport http context ${standin.url}/api/mcp \\\n  --header "Authorization: Bearer ${text}"`,
    );
    await expect(name).toHaveValue("");
    await expect(settings.getByRole("checkbox", { name: "Only some channels" })).not.toBeChecked();
    const desk = connections.getByRole("listitem", { name: "Desk" });
    await expect(connections.getByRole("listitem").first()).toHaveAccessibleName("Desk");
    await expect(desk).toContainText("Disconnected");
    await expect(desk).toContainText("never used");
    await expect(desk).toContainText("Read only, Plans (Acme) · Ends");
    await checkInBothThemes(page, testInfo, ".settings-window", "ai-connector");
    await press(settings.getByRole("button", { name: "Done" }));
    await expect(secret).toHaveCount(0);
    await expect(name).toBeFocused();

    // Replacing gives a new secret for a key of the same name and reach; the old one is gone.
    await press(desk.getByRole("button", { name: "Replace" }));
    const replace = page.getByRole("alertdialog", { name: "Replace Desk?" });
    await expect(replace).toContainText("The old key stops working straight away");
    await press(replace.getByRole("button", { name: "Replace" }));
    await expect(secret).toBeVisible();
    expect(await secret.inputValue()).not.toBe(text);
    const replaced = keys().filter((k) => k.name === "Desk");
    expect(replaced).toHaveLength(1);
    expect(replaced[0]).toMatchObject({ readOnly: true, vaultIds: [plans.id], days: 30 });
    expect(replaced[0].id).not.toBe(made.id);
    await press(settings.getByRole("button", { name: "Done" }));

    await press(desk.getByRole("button", { name: "Revoke" }));
    await expect(desk).toHaveCount(0);
    expect(keys().map((k) => k.name)).toEqual(["Laptop"]);

    // A server that cannot end or limit a key: the key it made is revoked and the page says why.
    state.mcpIgnoresLimits = true;
    await name.focus();
    await page.keyboard.type("Old");
    await page.keyboard.press("Enter");
    const older =
      "This server is older than the app and cannot end or limit a key, so the key was not kept. Ask for the server to be updated, then try again.";
    await expect(settings.getByRole("alert").filter({ hasText: older })).toBeVisible();
    await expect(page.getByText(`Couldn't create the access key: ${older}`)).toBeVisible();
    expect(keys().map((k) => k.name)).toEqual(["Laptop"]);
    await expect(connections.getByRole("listitem", { name: "Old" })).toHaveCount(0);

    // When revoking it fails too, the key stays listed and the page says to revoke it.
    standin.faults.set("*", { status: 500, match: (r) => r.method === "DELETE" && r.path.startsWith("/api/mcp/tokens/") });
    await press(name);
    await expect(
      settings.getByRole("alert").filter({
        hasText: 'and the key it made could not be removed: revoke "Old" below.',
      }),
    ).toBeVisible();
    await expect(connections.getByRole("listitem", { name: "Old" })).toBeVisible();
    expect(keys().map((k) => k.name)).toEqual(["Old", "Laptop"]);
  });
});

test("an owner switching AI off for a channel locks a member's own switch, and the member's switch is his own", async ({
  browser,
}, testInfo) => {
  test.slow();
  await withTeam(browser, async (standin, join) => {
    const { ada, bo, plans } = acme(standin);
    const a = await join(ada, "Plans", "Acme");
    const b = await join(bo, "Plans", "Acme");
    const mine = await openSettingsPage(a, "AI access");
    const his = await openSettingsPage(b, "AI access");

    const everyone = mine.getByRole("switch", { name: "AI can reach this channel", exact: true });
    await expect(everyone).toBeChecked();
    await expect(his.getByRole("switch", { name: "AI can reach this channel", exact: true })).toHaveCount(0);
    await expect(his.getByText("AI can reach this channel On")).toBeVisible();
    await expect(
      his.getByText("Only an owner, an admin or someone with Full access to this channel can change it."),
    ).toBeVisible();
    await expect(his.getByText("Applies to: everyone with access to Plans. Owners and admins can change it.")).toBeVisible();

    // Bo leaves Plans out of his own AI and takes it back: only his choice changes.
    const own = his.getByRole("switch", { name: "My AI can reach this channel" });
    await press(own, "Space");
    await expect(own).not.toBeChecked();
    await expect.poll(() => plans.myAi?.get(bo.id)).toBe(false);
    expect(plans.aiAllowed).toBe(true);
    await press(own, "Space");
    await expect(own).toBeChecked();
    await expect.poll(() => plans.myAi.get(bo.id)).toBe(true);
    await checkInBothThemes(b, testInfo, ".settings-window", "channel-ai-member");

    // Ada switches AI off for everyone.
    await press(everyone, "Space");
    await expect(everyone).not.toBeChecked();
    await expect.poll(() => plans.aiAllowed).toBe(false);
    await expect(mine.getByRole("switch", { name: "My AI can reach this channel" })).toBeDisabled();
    await checkInBothThemes(a, testInfo, ".settings-window", "channel-ai-owner");

    // Bo's page, opened again, shows it off and his own switch locked, his choice kept.
    await openSettingsPage(b, "General");
    await expect(his.getByRole("heading", { name: "Name", exact: true })).toBeVisible();
    await openSettingsPage(b, "AI access");
    await expect(his.getByText("AI can reach this channel Off")).toBeVisible();
    await expect(own).not.toBeChecked();
    await expect(own).toBeDisabled();
    await expect(
      his.getByText(
        "Fixed off: AI is switched off for this channel for everyone. Your own choice is kept and comes back when it is switched on.",
      ),
    ).toBeVisible();
    await checkInBothThemes(b, testInfo, ".settings-window", "channel-ai-locked");
  });
});

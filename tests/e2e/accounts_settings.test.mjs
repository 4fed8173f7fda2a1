// The accounts surface of the settings window and the sign-in dialog on the shipped page, against
// the stand-in, driven from the keyboard. Ada signs in, adds Bob from "Add an account", renames
// herself, asks for the confirmation email again and sets her status (each saved on the stand-in
// or on this computer), then signs Bob out from his page while she stays signed in. Signed out,
// the sign-in dialog refuses a short password before sending anything and shows each refusal of a
// password reset in its own words, then the link sent. Axe finds no serious violations on each
// page and view.
import { test, expect, openPage, noSeriousViolations } from "./fixtures.mjs";
import { onHostBeside, signInOnPage, standinWithAcme } from "./signInPage.mjs";

/** Focuses `target` and presses Enter on it. */
async function enter(page, target) {
  await target.focus();
  await page.keyboard.press("Enter");
}

/** From the settings' "Add an account" page, asks to sign `user` in beside; answers the sign-in dialog. */
async function askForAnotherAccount(page, window, standin, user) {
  standin.state.browserUser = user;
  await enter(
    page,
    window.getByRole("button", { name: "Sign in with another account" }),
  );
  return page.getByRole("dialog", { name: "Sign in with another account" });
}

test("two accounts: the account page saves a rename and a status, and signs one account out while the other stays", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, ada } = await standinWithAcme();
  ada.emailVerified = false;
  const bob = standin.state.addUser({ email: "bob@example.com", name: "Bob" });
  standin.state.addOrg({ name: "Bravo", ownerId: bob.id });
  const sessionsOf = (user) =>
    [...standin.state.sessions.values()].filter((s) => s.userId === user.id)
      .length;

  await onHostBeside(standin, consoleLines, async (server) => {
    await signInOnPage(page, server, standin);
    const window = page.getByRole("dialog", { name: "Settings" });
    const nav = window.getByRole("navigation", { name: "Settings pages" });
    const title = page.locator("#settings-page-title");
    const status = window.locator(".settings-status");
    const appSettings = page.getByRole("button", { name: "App settings" });
    const pageOf = (email, name) =>
      nav
        .locator(".settings-subgroup", { hasText: email })
        .getByRole("link", { name });

    // Bob is added from the accounts surface; Ada stays the account on screen.
    await enter(page, appSettings);
    await expect(title).toHaveText("Workspaces and channels on this computer", {
      timeout: 20_000,
    });
    await enter(page, nav.getByRole("link", { name: "Add an account" }));
    await expect(title).toHaveText("Add an account");
    await expect(window).toContainText(
      "Each account stays separate: its own sign-in, its own AI connector",
    );
    await expect(
      window.getByRole("button", { name: "Sign out of all accounts" }),
    ).toHaveCount(0);
    await noSeriousViolations(page, ".settings-window", "add an account");
    const adding = await askForAnotherAccount(page, window, standin, bob);
    await expect(adding).toContainText(
      "Your browser shows the accounts you use with Google or Microsoft",
    );
    await noSeriousViolations(page, '[role="dialog"]', "adding an account");
    await enter(
      page,
      adding.getByRole("button", { name: /Continue with Google/ }),
    );
    await expect(adding).toBeHidden({ timeout: 20_000 });
    expect(sessionsOf(bob)).toBe(1);

    // Ada's page: the name is saved on the server, the confirmation email asked again, the status kept here.
    await enter(page, appSettings);
    await enter(page, pageOf("ada@example.com", "Account and sign-in"));
    await expect(title).toHaveText("Account and sign-in");
    const main = window.locator(".settings-main");
    await expect(main).toContainText("ada@example.com · Signed in, on ");
    await expect(
      main.getByRole("region", { name: "Workspaces this account is in" }),
    ).toContainText("Acme Owner");
    await expect(nav.locator(".account-badge")).toHaveText(["1", "2"]);
    await noSeriousViolations(page, ".settings-window", "Ada's account page");
    const name = main.getByPlaceholder("Your name");
    await name.focus();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("Ada Lovelace");
    await enter(page, main.getByRole("button", { name: "Save name" }));
    await expect(status).toHaveText("Saved. Name on this account.");
    await expect.poll(() => ada.name).toBe("Ada Lovelace");
    await expect(main.locator(".account-head")).toContainText("Ada Lovelace");

    await expect(main).toContainText(
      "Not confirmed yet. Check your inbox for the confirmation email.",
    );
    await enter(page, main.getByRole("button", { name: "Resend it" }));
    await expect(main.getByText("Sent ✓")).toBeVisible();
    expect(
      standin.requests.filter(
        (r) =>
          r.path === "/api/auth/send-verification-email" && r.status === 200,
      ),
    ).toHaveLength(1);

    const radios = main.getByRole("group", {
      name: "Activity status for ada@example.com",
    });
    await radios.getByRole("radio", { name: /Online/ }).focus();
    await page.keyboard.press("ArrowDown");
    await expect(radios.getByRole("radio", { name: /Away/ })).toBeChecked();
    await expect(status).toHaveText("Saved. Status: Away.");
    const ownStatus = await page.evaluate(() =>
      Object.entries(localStorage)
        .filter(([k]) => k.startsWith("context.activityStatus."))
        .map(([, v]) => v),
    );
    expect(ownStatus).toEqual(["away"]);

    // Bob's page: signing him out asks first and leaves Ada signed in, with the window still open.
    await enter(page, pageOf("bob@example.com", "Account and sign-in"));
    await expect(main).toContainText("bob@example.com · Signed in, on ");
    await expect(
      main.getByRole("region", { name: "Workspaces this account is in" }),
    ).toContainText("Bravo Owner");
    await expect(
      main.getByPlaceholder("Your name"),
      "only the account on screen is renamed here",
    ).toHaveCount(0);
    await noSeriousViolations(page, ".settings-window", "Bob's account page");
    // The page promises what signing out does: the account leaves the list.
    await expect(main).toContainText(
      "Sign out takes bob@example.com off this list; sign in with it again to use it. Remove also forgets its status on this computer.",
    );
    await enter(
      page,
      main.getByRole("button", { name: "Sign out of bob@example.com…" }),
    );
    const confirm = page.getByRole("dialog", {
      name: "Sign out of bob@example.com?",
    });
    await expect(confirm).toContainText("Your other accounts stay signed in.");
    await enter(
      page,
      confirm.getByRole("button", { name: "Sign out", exact: true }),
    );
    await expect(confirm).toHaveCount(0);
    await expect(window).toBeVisible();
    await expect(
      nav.locator(".settings-subgroup", { hasText: "bob@example.com" }),
    ).toHaveCount(0);
    await expect(
      nav.locator(".settings-subgroup", { hasText: "ada@example.com" }),
    ).toHaveCount(1);
    await expect.poll(() => sessionsOf(bob), { timeout: 20_000 }).toBe(0);
    expect(sessionsOf(ada)).toBe(1);
    await page.keyboard.press("Escape");
    await expect(window).toHaveCount(0);
    await expect(
      page.getByRole("region", { name: "Sign in" }),
      "Ada is still signed in",
    ).toHaveCount(0);
  });
});

test("the sign-in dialog refuses a short password and words each refusal of a password reset", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin } = await standinWithAcme();
  const mail = standin.state.mail;
  await onHostBeside(standin, consoleLines, async (server) => {
    await server.ok("set_server_url", { url: standin.url });
    await openPage(page, server);
    const host = new URL(standin.url).host;
    await enter(
      page,
      page.getByRole("button", { name: "Sign in or create an account" }),
    );
    const box = page.getByRole("dialog", { name: "Welcome back" });
    const email = box.getByRole("textbox", { name: "Email" });
    await expect(email).toBeFocused({ timeout: 20_000 });
    await expect(box).toContainText(`Signing in to ${host}`);
    await noSeriousViolations(page, '[role="dialog"]', "the sign-in form");

    // Seven characters are refused by the field: nothing goes to the server.
    await page.keyboard.type("ada@example.com");
    await page.keyboard.press("Tab");
    await page.keyboard.type("1234567");
    await page.keyboard.press("Enter");
    await expect(box.getByLabel("Password", { exact: true })).toBeFocused();
    expect(
      await box
        .getByLabel("Password", { exact: true })
        .evaluate((el) => el.validity.tooShort),
    ).toBe(true);
    expect(
      standin.requests.filter((r) => r.path === "/api/auth/sign-in/email"),
    ).toHaveLength(0);

    await enter(page, box.getByRole("button", { name: "Forgot password?" }));
    const reset = page.getByRole("dialog", { name: "Reset your password" });
    await expect(reset).toContainText(`Resetting your password on ${host}`);
    const resetEmail = reset.getByRole("textbox", { name: "Email" });
    await expect(resetEmail).toHaveValue("ada@example.com");
    const ask = async (address) => {
      await resetEmail.focus();
      await page.keyboard.press("Control+A");
      await page.keyboard.type(address);
      await page.keyboard.press("Enter");
    };
    const cases = [
      [
        "no account",
        () => {},
        "nobody@example.com",
        `There's no account for nobody@example.com on ${host}. Check the address, or the server if your team runs its own, or sign up instead.`,
      ],
      [
        "no mail set up",
        () => (mail.configured = false),
        "ada@example.com",
        "This server can't send email, so passwords can't be reset from here. Ask whoever runs it to set a new password for you.",
      ],
      [
        "the send failed",
        () =>
          Object.assign(mail, {
            configured: true,
            failure: "The mail relay refused the message.",
          }),
        "ada@example.com",
        "The reset email couldn't be sent. The mail relay refused the message. Try again in a minute, or contact whoever runs this server.",
      ],
    ];
    for (const [what, arrange, address, text] of cases) {
      arrange();
      await ask(address);
      await expect(reset.getByRole("alert"), what).toHaveText(text);
      await noSeriousViolations(page, '[role="dialog"]', what);
    }
    expect(standin.state.resetMails).toHaveLength(0);

    Object.assign(mail, { failure: null, perHour: 1 });
    await ask("ada@example.com");
    await expect(reset.getByRole("status")).toHaveText(
      "Reset link sent to ada@example.com. Check your inbox (and spam). The link is valid for one hour. Setting a new password there brings you back here to sign in.",
    );
    await expect(reset.getByRole("alert")).toHaveCount(0);
    expect(standin.state.resetMails.map((m) => m.email)).toEqual([
      "ada@example.com",
    ]);
    await noSeriousViolations(page, '[role="dialog"]', "the link sent");

    // A second request within the hour is over the server's limit, in the server's own sentence.
    await ask("ada@example.com");
    await expect(reset.getByRole("alert")).toHaveText(
      "Reset limit reached for this address; wait 60 minutes.",
    );
    await expect(reset.getByRole("status")).toHaveCount(0);

    await enter(page, reset.getByRole("button", { name: "Back to sign in" }));
    await expect(
      page.getByRole("dialog", { name: "Welcome back" }),
    ).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(page.getByRole("dialog")).toHaveCount(0);
  });
});

test("two accounts in workspaces of one name: the computer's workspace cards show each address and account badge", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin } = await standinWithAcme();
  const bob = standin.state.addUser({ email: "bob@example.com", name: "Bob" });
  standin.state.addOrg({ name: "Acme", ownerId: bob.id });

  await onHostBeside(standin, consoleLines, async (server) => {
    await signInOnPage(page, server, standin);
    const window = page.getByRole("dialog", { name: "Settings" });
    const title = page.locator("#settings-page-title");
    const appSettings = page.getByRole("button", { name: "App settings" });
    await enter(page, appSettings);
    await expect(title).toHaveText("Workspaces and channels on this computer", {
      timeout: 20_000,
    });
    await enter(
      page,
      window
        .getByRole("navigation", { name: "Settings pages" })
        .getByRole("link", { name: "Add an account" }),
    );
    const adding = await askForAnotherAccount(page, window, standin, bob);
    await enter(
      page,
      adding.getByRole("button", { name: /Continue with Google/ }),
    );
    await expect(adding).toBeHidden({ timeout: 20_000 });

    await enter(page, appSettings);
    await expect(title).toHaveText("Workspaces and channels on this computer", {
      timeout: 20_000,
    });
    const cards = window.locator(".workspace-card-head");
    await expect(cards.locator("h4")).toHaveText(
      ["Acme · ada@example.com", "Acme · bob@example.com"],
      {
        timeout: 20_000,
      },
    );
    await expect(cards.locator(".account-badge")).toHaveText(["1", "2"]);
    await noSeriousViolations(
      page,
      ".settings-window",
      "workspace cards of two accounts",
    );
  });
});

// The start screen on a fresh start, the whole page served by the test door (its folder picker
// answers from TAVLEN_TEST_FOLDER_PICK) with the sync server stand-in: the default server's
// trouble, the sign-in card with the local workspaces, making a local workspace, a browser sign-in
// listing the account's channels. Each screen is checked with axe and kept as a screenshot in both
// themes.
import fs from "node:fs";
import path from "node:path";
import {
  test as base,
  expect,
  keepSecretsInTheTest,
  animationsDone,
  noSeriousViolations,
  openTestPage,
  fromThePickedFolder,
  startTestPagesServe,
} from "./fixtures.mjs";
import { startStandin } from "../standin/server.mjs";
import { followOpenedAddresses } from "./signInPage.mjs";

// A door of each test's own with a fresh home, so that nothing one test made is the next one's start.
const test = base.extend({
  door: async ({}, use) => {
    const home = fs.mkdtempSync(
      path.join(process.env.TMPDIR ?? "/tmp", "tavlen-start-"),
    );
    const pick = path.join(home, "Picked");
    fs.mkdirSync(pick);
    const server = await startTestPagesServe({
      home,
      env: { TAVLEN_TEST_FOLDER_PICK: pick },
    });
    try {
      await use(Object.assign(server, { pick }));
    } finally {
      await server.stop();
    }
  },
});

/** Checks the screen in both themes and keeps a screenshot of each under the test's output. */
async function inBothThemes(page, testInfo, name, scope) {
  for (const theme of ["light", "dark"]) {
    await page.evaluate(
      (t) => document.documentElement.setAttribute("data-theme", t),
      theme,
    );
    await noSeriousViolations(page, scope);
    await page.screenshot({
      path: testInfo.outputPath(`${name}-${theme}.png`),
      fullPage: true,
    });
  }
}

/**
 * Opens the start screen and signs in with "Continue with Google", the test playing the browser's
 * half: it follows the address the page asks the host to open.
 */
async function openSignedInThroughBrowser(page, door) {
  await followOpenedAddresses(page);
  await keepSecretsInTheTest(page);
  await openTestPage(page, door, "start");
  await page
    .getByRole("button", { name: "Continue with Google" })
    .click({ timeout: 20_000 });
}

/** The channel dialog's step for the picked folder, the folder checked by the host itself. */
async function folderStepCheckedByHost(page, door) {
  await fromThePickedFolder(page, door, "&dialog=create-channel&check=host");
  return page.getByRole("dialog", {
    name: "Name it and choose where it lives",
  });
}

test.describe("start screen", () => {
  let standin;
  test.beforeAll(async () => (standin = await startStandin()));
  test.afterAll(async () => standin?.stop());
  test.afterEach(async ({ consoleLines, page }, testInfo) => {
    if (testInfo.status !== testInfo.expectedStatus) {
      console.log(consoleLines.map((l) => `${l.type} ${l.text}`).join("\n"));
      console.log(await page.locator("#root").innerText());
    }
  });

  test("fresh start: the default server is unreachable, so the card shows the offline trouble", async ({
    page,
    door,
  }, testInfo) => {
    await openTestPage(page, door, "start");
    const card = page.getByRole("region", { name: "Sign in" });
    await expect(
      card.getByRole("heading", { name: "You’re offline" }),
    ).toBeVisible({ timeout: 20_000 });
    await expect(card).toContainText(
      "Tavlen can’t reach sync.tavlen.app. Check your internet connection.",
    );
    await expect(card.getByRole("button", { name: "Try again" })).toBeVisible();
    await inBothThemes(page, testInfo, "picker-offline");
  });

  test("the start screen's buttons give under a press and spring back, and keep still with reduced motion", async ({
    page,
    door,
  }) => {
    await openTestPage(page, door, "start");
    const button = page.getByRole("button", { name: "Use on this computer" });
    await expect(button).toBeVisible({ timeout: 20_000 });
    await animationsDone(page);
    const transform = () =>
      button.evaluate((b) => getComputedStyle(b).transform);
    expect(
      await button.evaluate(
        (b) => getComputedStyle(b).transitionTimingFunction,
      ),
    ).toMatch(/^linear\(0 0%, 0\.076 5%/);
    // Pressed, then let go away from the button, so that it is not clicked.
    const press = async () => {
      await button.hover();
      await page.mouse.down();
    };
    const letGo = async () => {
      await page.mouse.move(2, 2);
      await page.mouse.up();
    };
    await press();
    await expect.poll(transform).toBe("matrix(0.97, 0, 0, 0.97, 0, 0)");
    await letGo();
    await expect.poll(transform).toBe("none");

    await page.emulateMedia({ reducedMotion: "reduce" });
    await press();
    // With no transition and no press, the button is still at once.
    expect(await transform()).toBe("none");
    await letGo();
  });

  test("signed in while the server cannot be reached: the offline banner checks when asked, and goes once the server answers", async ({
    page,
    door,
  }) => {
    test.slow();
    // A stand-in of its own: this one stops answering.
    const server = await startStandin();
    const user = server.state.addUser({
      email: "bo@example.com",
      password: "pw-long-enough",
      name: "Bo",
    });
    const org = server.state.addOrg({ name: "Birch", ownerId: user.id });
    server.state.addVault({ organizationId: org.id, name: "Ledger" });
    try {
      await door.ok("set_server_url", { url: server.url });
      await openSignedInThroughBrowser(page, door);
      const ledger = page
        .getByRole("region", { name: "Your channels" })
        .getByRole("button", { name: /Ledger · Birch/ });
      await expect(ledger).toBeVisible({ timeout: 20_000 });

      // The server's address stops answering; a request waits while `held` is set, then fails.
      let held = null;
      const unreachable = (url) => url.origin === server.url;
      const refuse = async (route) => {
        await held;
        await route.abort("connectionrefused");
      };
      await page.route(unreachable, refuse);
      await openTestPage(page, door, "start");
      const banner = page.locator(".picker-offline");
      await expect(banner).toContainText(
        `${new URL(server.url).host} isn’t answering. Your changes are saved on this computer and sync when it’s back.`,
        { timeout: 20_000 },
      );
      await expect(
        page.getByText("Signed in as bo@example.com · Offline"),
      ).toBeVisible();

      let release;
      held = new Promise((r) => (release = r));
      await banner.getByRole("button", { name: "Try to sync now" }).click();
      await expect(
        banner.getByRole("button", { name: "Checking…" }),
      ).toHaveAttribute("aria-disabled", "true");
      release();
      held = null;
      await expect(banner).toContainText(
        "Still offline. Tavlen keeps trying by itself.",
      );
      await expect(
        banner.getByRole("button", { name: "Try to sync now" }),
      ).toBeVisible();

      await page.unroute(unreachable, refuse);
      await banner.getByRole("button", { name: "Try to sync now" }).click();
      await expect(banner).toBeHidden({ timeout: 20_000 });
      await expect(ledger).toBeVisible();
      await expect(page.getByText("· Offline")).toHaveCount(0);
    } finally {
      await server.stop();
    }
  });

  test("with the stand-in: the sign-in card, the local workspaces, and a local workspace made from the form", async ({
    page,
    door,
  }, testInfo) => {
    await door.ok("set_server_url", { url: standin.url });
    await openTestPage(page, door, "start");
    const card = page.getByRole("region", { name: "Sign in" });
    await expect(
      card.getByRole("heading", { name: "Sign in to sync" }),
    ).toBeVisible({ timeout: 20_000 });
    await expect(
      card.getByRole("button", { name: "Continue with Google" }),
    ).toBeVisible();
    await expect(
      page.getByText(
        "No account needed. Your workspaces stay in folders on this computer.",
      ),
    ).toBeVisible();
    await inBothThemes(page, testInfo, "picker-signed-out");

    // Keyboard only: the make form takes focus on its name, the folder comes from the picker.
    await page.getByRole("button", { name: "Use on this computer" }).focus();
    await page.keyboard.press("Enter");
    await expect(page.getByLabel("Workspace name")).toBeFocused();
    await page.keyboard.type("Team");
    await expect(page.getByLabel("First channel")).toHaveValue("Notes");
    await page.getByRole("button", { name: "Choose another folder" }).click();
    await expect(page.getByText(`In ${door.pick}`)).toBeVisible();
    await inBothThemes(page, testInfo, "make-workspace-form");
    await page.getByRole("button", { name: "Make workspace" }).click();
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toHaveText("Notes", {
      timeout: 20_000,
    });
    // Opened with the starter notes, the welcome note on screen.
    await expect(
      page.locator(
        '.sidebar-tree-wrap [role="treeitem"][data-path="Welcome.md"]',
      ),
    ).toBeVisible({
      timeout: 20_000,
    });
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Welcome.md",
    );
    expect(
      fs.existsSync(path.join(door.pick, "Team", "Notes", "Welcome.md")),
    ).toBe(true);
  });

  test("the create-a-workspace dialog makes a local workspace with its first channel, opened with the starter notes", async ({
    page,
    door,
  }, testInfo) => {
    await openTestPage(page, door, "start_dialogs", "&dialog=create-workspace");
    const box = page.getByRole("dialog", { name: "Create a workspace" });
    // With no account held here, it starts on "Keep it on this computer", which has focus.
    await expect(
      box.getByRole("radio", { name: /Keep it on this computer/ }),
    ).toBeFocused();
    await expect(box).toContainText("Step 1 of 3: Who owns it");
    await inBothThemes(
      page,
      testInfo,
      "create-workspace-owner",
      '[role="dialog"]',
    );
    await box.getByRole("button", { name: "Next" }).focus();
    await page.keyboard.press("Enter");
    await expect(
      box.getByRole("heading", { name: "Name and look" }),
    ).toBeFocused();
    await box.getByRole("button", { name: "Next" }).press("Enter");
    await expect(box.getByRole("status")).toHaveText(
      "Give the workspace a name first.",
    );
    await box.getByLabel("Workspace name").focus();
    await page.keyboard.type("Team");
    await page.keyboard.press("Enter");
    await expect(
      box.getByRole("heading", { name: "Where it lives and how it starts" }),
    ).toBeFocused();
    await expect(box).toContainText(
      "More templates, Tessark among them, need an account.",
    );
    await box.getByRole("button", { name: "Change folder…" }).click();
    await expect(box).toContainText(`In ${door.pick}`);
    await expect(box.getByLabel("First channel")).toHaveValue("Notes");
    await expect(box).toContainText(
      "Kept on this computer, named Team, starting empty.",
    );
    await inBothThemes(
      page,
      testInfo,
      "create-workspace-where",
      '[role="dialog"]',
    );
    await box.getByRole("button", { name: "Create workspace" }).click();
    await expect(page.locator("#open-channel")).toHaveText("Notes", {
      timeout: 20_000,
    });
    await expect
      .poll(() => page.evaluate(() => window.answers))
      .toEqual(["done:"]);
    await expect
      .poll(() =>
        fs.existsSync(path.join(door.pick, "Team", "Notes", "Welcome.md")),
      )
      .toBe(true);
  });

  test("the create-a-channel dialog makes a channel from a template and from a folder on this computer", async ({
    page,
    door,
  }, testInfo) => {
    // A long flow with axe in both themes at each step: slow on a loaded machine.
    test.slow();
    const choices = async () =>
      (await page.evaluate(() => window.answers)).map((a) =>
        a.startsWith("{") ? JSON.parse(a) : a,
      );
    const acme = { kind: "organisation", id: "o1", name: "Acme" };

    await openTestPage(page, door, "start_dialogs", "&dialog=create-channel");
    let box = page.getByRole("dialog", { name: "Create a channel in Acme" });
    await expect(box.getByLabel("Workspace")).toBeFocused();
    await inBothThemes(
      page,
      testInfo,
      "create-channel-ways",
      '[role="dialog"]',
    );
    await box.getByRole("button", { name: /From a template/ }).press("Enter");
    box = page.getByRole("dialog", { name: "Choose a starting point" });
    await expect(box.getByRole("button", { name: "All 4" })).toBeVisible();
    await box.getByLabel("Search templates").fill("zzz");
    await expect(box).toContainText(
      "No template matches “zzz”. Blank is always here.",
    );
    await box.getByLabel("Search templates").fill("");
    // The list moves with the arrows, in group order: Blank, then Study, then the clubs.
    await box.getByRole("listbox", { name: "Templates" }).focus();
    await page.keyboard.press("ArrowDown");
    await expect(box.getByRole("option", { selected: true })).toContainText(
      "Thesis or dissertation",
    );
    await expect(box.getByRole("option", { name: /Thesis/ })).toContainText(
      "TD",
    );
    await expect(box).toContainText(
      "Who it is for: Students writing a long piece",
    );
    await box
      .getByRole("checkbox", { name: /Do you run experiments\?/ })
      .check();
    await inBothThemes(
      page,
      testInfo,
      "create-channel-gallery",
      '[role="dialog"]',
    );
    await box.getByRole("listbox", { name: "Templates" }).press("Enter");
    box = page.getByRole("dialog", {
      name: "Name it and choose where it lives",
    });
    await box.getByLabel("Name", { exact: true }).fill("Thesis");
    await expect(box.getByLabel("Who sees it")).toHaveValue("by_request");
    await box.getByRole("button", { name: "Change…" }).click();
    await expect(box).toContainText(path.join(door.pick, "Thesis"));
    await inBothThemes(
      page,
      testInfo,
      "create-channel-details",
      '[role="dialog"]',
    );
    await box.getByLabel("Name", { exact: true }).press("Enter");
    await expect.poll(choices).toEqual([
      {
        name: "Thesis",
        owner: acme,
        start: { kind: "template", id: "thesis", variants: ["lab"] },
        place: { path: path.join(door.pick, "Thesis") },
        posture: "by_request",
      },
      "closed",
    ]);

    await openTestPage(page, door, "start_dialogs", "&dialog=create-channel");
    await page
      .getByRole("dialog")
      .getByRole("button", { name: /From a folder/ })
      .click();
    box = page.getByRole("dialog", {
      name: "Name it and choose where it lives",
    });
    await expect(box.getByLabel("Name", { exact: true })).toHaveValue("Picked");
    await expect(box).toContainText(
      "1,234 notes and 1 picture or PDF, 3.1 MB in all, go up to the channel.",
    );
    await inBothThemes(
      page,
      testInfo,
      "create-channel-folder",
      '[role="dialog"]',
    );
    await box.getByRole("button", { name: "Create channel" }).click();
    await expect.poll(choices).toEqual([
      {
        name: "Picked",
        owner: acme,
        start: { kind: "folder" },
        place: { path: door.pick },
      },
      "closed",
    ]);
  });

  test("a several-channel template's channels step, places and making run, with the keyboard", async ({
    page,
    door,
  }, testInfo) => {
    test.slow();
    await openTestPage(page, door, "start_dialogs", "&dialog=create-channel");
    let box = page.getByRole("dialog", { name: "Create a channel in Acme" });
    await box.getByRole("button", { name: /From a template/ }).press("Enter");
    box = page.getByRole("dialog", { name: "Choose a starting point" });
    const list = box.getByRole("listbox", { name: "Templates" });
    await list.focus();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await expect(box.getByRole("option", { selected: true })).toContainText(
      "Small firm",
    );
    await expect(box).toContainText(
      "Makes 3 channels: Clients, Finance and Extra.",
    );
    await page.keyboard.press("Enter");

    box = page.getByRole("dialog", { name: "Channels it makes" });
    await expect(box).toContainText(
      "Small firm makes 3 channels, so each can be shared with different people.",
    );
    await box.getByRole("checkbox", { name: "Make this one" }).press("Space");
    await box.getByLabel("Name of Clients").fill("Client work");
    await inBothThemes(
      page,
      testInfo,
      "create-channel-channels",
      '[role="dialog"]',
    );
    await box.getByRole("button", { name: "Continue" }).press("Enter");

    box = page.getByRole("dialog", { name: "Choose where they live" });
    // The template is granted to Birch only, so Birch owns the channels.
    await expect(box).toContainText("Birch keeps the channels if you leave.");
    await expect(box).toContainText("/home/ada/Acme/Client work");
    await inBothThemes(
      page,
      testInfo,
      "create-channel-places",
      '[role="dialog"]',
    );
    await box.getByRole("button", { name: "Create 2 channels" }).press("Enter");

    box = page.getByRole("dialog", { name: "Making 2 channels" });
    await expect(box).toContainText(
      "Needs you Finance The server took too long.",
    );
    await expect(box.getByRole("button", { name: "Try again" })).toBeFocused();
    await inBothThemes(
      page,
      testInfo,
      "create-channel-making",
      '[role="dialog"]',
    );
    await page.keyboard.press("Enter");
    await expect(box).toContainText("Ready Finance Made.");
    await box.getByRole("button", { name: "Done" }).press("Enter");
    const answers = await page.evaluate(() => window.answers);
    expect(answers.map((a) => (a.startsWith("{") ? JSON.parse(a) : a))).toEqual(
      [
        expect.objectContaining({
          templateId: "firm",
          owner: { id: "o2", name: "Birch" },
          declined: ["extra"],
          names: { clients: "Client work", finance: "Finance" },
        }),
        expect.objectContaining({ only: ["finance"] }),
        "closed",
      ],
    );
  });

  test("a folder with folders inside: the bring-in list, the confirmation and the run, with the keyboard", async ({
    page,
    door,
  }, testInfo) => {
    test.slow();
    await openTestPage(
      page,
      door,
      "start_dialogs",
      "&dialog=create-channel&bring=1",
    );
    await page
      .getByRole("dialog")
      .getByRole("button", { name: /From a folder/ })
      .press("Enter");
    let box = page.getByRole("dialog", {
      name: "Choose the folders to bring in",
    });
    await expect(box).toContainText("This looks like an Obsidian vault.");
    await expect(box).toContainText(
      "Acme can't be brought in. It is the workspace's own folder.",
    );
    await expect(box).toContainText("Copied in: it's in Dropbox");
    await expect(box).toContainText(
      "1 file in the ticked folders stays on this computer, so your team and your AI won't see it.",
    );
    await inBothThemes(page, testInfo, "bring-in-list", '[role="dialog"]');
    await box.getByRole("button", { name: "Create 2 channels" }).press("Enter");

    box = page.getByRole("dialog", { name: "Bring them into Acme?" });
    await expect(box).toContainText(
      "Club is in Dropbox, so it's copied, not moved.",
    );
    await inBothThemes(page, testInfo, "bring-in-confirm", '[role="dialog"]');
    // Escape steps back to the list; from there the confirmation comes again.
    await page.keyboard.press("Escape");
    box = page.getByRole("dialog", { name: "Choose the folders to bring in" });
    await box.getByRole("button", { name: "Create 2 channels" }).press("Enter");
    box = page.getByRole("dialog", { name: "Bring them into Acme?" });
    await box.getByRole("button", { name: "Bring them in" }).press("Enter");

    box = page.getByRole("dialog", { name: "Bringing in 2 channels" });
    await expect(box).toContainText(
      "Needs space Club Not enough space on this computer to copy it. It needs 3.1 MB and 1 MB is free.",
    );
    await inBothThemes(page, testInfo, "bring-in-run", '[role="dialog"]');
    await box.getByRole("button", { name: "Try again" }).press("Enter");
    await expect(box.getByRole("status")).toHaveText(
      "All 2 finished, 2 brought in.",
    );
    await box.getByRole("button", { name: "Done" }).press("Enter");
    const answers = await page.evaluate(() => window.answers);
    expect(
      JSON.parse(answers[0]).channels.map((c) => [c.name, c.how.kind, c.to]),
    ).toEqual([
      ["Work", "moves", "/home/ada/Acme/Work"],
      ["Club", "copied", "/home/ada/Acme/Club"],
    ]);
    expect(answers.at(-1)).toBe("closed");
  });

  test("a folder's files that stay on this computer, as the host's check finds them: the line and the report of which and why", async ({
    page,
    door,
  }, testInfo) => {
    const put = (name, text = "x") => {
      const file = path.join(door.pick, name);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, text);
    };
    put("Plan.md", "# Plan\n");
    put(".env", "KEY=1\n");
    put("tools/setup.exe");
    put("LICENSE", "MIT\n");
    put(".git/HEAD", "ref: main\n");
    put(".obsidian/app.json", "{}");
    put("scans/big.pdf");
    fs.truncateSync(path.join(door.pick, "scans", "big.pdf"), 21 * 1_048_576);

    const box = await folderStepCheckedByHost(page, door);
    await expect(box).toContainText(
      "4 files stay on this computer, so your team and your AI won't see them.",
      { timeout: 20_000 },
    );
    await expect(box.locator("strong")).toHaveText(
      "4 files stay on this computer",
    );
    const see = box.getByRole("button", { name: "See which files and why" });
    await see.press("Enter");
    const report = page.getByRole("dialog", {
      name: "4 files stay on this computer",
    });
    await expect(
      report.getByRole("button", { name: "Close" }).last(),
    ).toBeFocused();
    await expect(report).toContainText(
      "Your team and your AI can't see these files. Everything else in Picked reaches your team.",
    );
    const group = (name) => report.getByRole("region", { name });
    await expect(group("Tavlen doesn't sync this type 1 file")).toContainText(
      "tools/setup.exe",
    );
    await expect(group("Too large to sync 1 file")).toContainText(
      "This file is 21 MB. The limit is 20 MB a file. Make it smaller, or keep it on this computer only.scans/big.pdf",
    );
    await expect(
      group("Kept on this computer on purpose 2 files"),
    ).toContainText(
      "Hidden files, such as .env, hold settings and passwords, so they never sync. Files with no ending after the name, such as keys, never sync.",
    );
    await expect(
      group("Not counted: Obsidian's settings, not your notes"),
    ).toContainText(
      ".obsidian hold Obsidian's settings for this computer. They stay here.",
    );
    await expect(
      group("Not counted: folders that aren't your notes"),
    ).toContainText(".git: Git's history, not your notes. They stay here.");
    await inBothThemes(page, testInfo, "files-that-stay", ".files-stay");
    // Escape closes the report alone; focus goes back to the button that opened it.
    await page.keyboard.press("Escape");
    await expect(report).toBeHidden();
    await expect(see).toBeFocused();
    await expect(box).toBeVisible();
  });

  test("a folder holding what a channel no longer here left behind: Clear it and bring in clears it, checks again and creates", async ({
    page,
    door,
  }, testInfo) => {
    const context = path.join(door.pick, "Old", ".context");
    fs.mkdirSync(context, { recursive: true });
    fs.writeFileSync(
      path.join(context, "config.json"),
      '{"organizationId":"o9"}',
    );
    fs.writeFileSync(path.join(door.pick, "Plan.md"), "# Plan\n");
    const box = await folderStepCheckedByHost(page, door);
    await expect(box).toContainText(
      `This folder can't be brought in. Files left behind by a channel are inside it: ${path.join(door.pick, "Old")}.`,
      { timeout: 20_000 },
    );
    await expect(box).toContainText(
      "This is left over from a channel that is no longer on this computer. Clearing moves its files to the Bin. Your notes stay where they are.",
    );
    await expect(
      box.getByRole("button", { name: "Create channel" }),
    ).toBeDisabled();
    await inBothThemes(
      page,
      testInfo,
      "create-channel-leftovers",
      '[role="dialog"]',
    );
    await box.getByRole("button", { name: "Clear it and bring in" }).click();
    await expect
      .poll(async () =>
        (await page.evaluate(() => window.answers)).map((a) =>
          a.startsWith("{") ? JSON.parse(a) : a,
        ),
      )
      .toEqual([
        {
          name: "Picked",
          owner: { kind: "organisation", id: "o1", name: "Acme" },
          start: { kind: "folder" },
          place: { path: door.pick },
        },
        "closed",
      ]);
    expect(fs.existsSync(context)).toBe(false);
    expect(fs.existsSync(path.join(door.pick, "Plan.md"))).toBe(true);
  });

  test("a folder moved in whose channel was not made can be moved back from the run", async ({
    page,
    door,
  }) => {
    await fromThePickedFolder(
      page,
      door,
      "&dialog=create-channel&bring=1&moved=1",
    );
    await page
      .getByRole("dialog", { name: "Choose the folders to bring in" })
      .getByRole("button", { name: "Create 2 channels" })
      .click();
    await page
      .getByRole("dialog", { name: "Bring them into Acme?" })
      .getByRole("button", { name: "Bring them in" })
      .click();
    const box = page.getByRole("dialog", { name: "Bringing in 2 channels" });
    const work = box.getByRole("listitem").filter({ hasText: "Work" });
    await expect(work).toContainText("Needs you Work The server said no.");
    // Club was copied, not moved: it has nothing to move back.
    await expect(
      box
        .getByRole("listitem")
        .filter({ hasText: "Club" })
        .getByRole("button", { name: "Move it back" }),
    ).toHaveCount(0);
    await work.getByRole("button", { name: "Move it back" }).click();
    await expect(work).toHaveCount(0);
    const answers = await page.evaluate(() => window.answers);
    expect(answers.at(-1)).toBe(`moved back: ${door.pick}/Work`);
  });

  test("signed in, channels made in the dialog from a template and from a folder here are made on the server and open, the template's in its workspace's folder with the starter notes", async ({
    page,
    door,
  }) => {
    test.slow();
    // A stand-in of its own, so that its one person is the browser's.
    const server = await startStandin();
    try {
      const user = server.state.addUser({
        email: "cy@example.com",
        password: "pw-long-enough",
        name: "Cy",
      });
      const org = server.state.addOrg({ name: "Cedar", ownerId: user.id });
      // The workspace's folder is in the door's home, beside the picked folder.
      const folder = path.join(path.dirname(door.pick), "Cedar");
      fs.mkdirSync(path.join(folder, "Journal"), { recursive: true });
      fs.writeFileSync(path.join(door.pick, "Plan.md"), "# Plan\n");
      fs.writeFileSync(path.join(folder, "Journal", "Old.md"), "# Old\n");
      await door.ok("set_server_url", { url: server.url });
      await door.ok("set_workspace_folder", {
        key: {
          server: server.url,
          orgId: org.id,
          accountUserId: user.id,
          orgName: "Cedar",
        },
        path: folder,
      });
      await openSignedInThroughBrowser(page, door);
      await page
        .getByRole("button", { name: "New channel" })
        .click({ timeout: 20_000 });
      let box = page.getByRole("dialog", { name: "Create a channel in Cedar" });
      // The two ways to start are cards set apart, their words read from the left (measured once
      // the dialog's opening has stopped scaling it).
      await expect(box).toBeVisible();
      await animationsDone(page);
      const [folderWay, templateWay] = await Promise.all(
        [/From a folder/, /From a template/].map((name) =>
          box.getByRole("button", { name }).boundingBox(),
        ),
      );
      expect(
        templateWay.y - (folderWay.y + folderWay.height),
      ).toBeGreaterThanOrEqual(8);
      await expect(
        box.getByRole("button", { name: /From a folder/ }),
      ).toHaveCSS("text-align", "left");
      await box.getByRole("button", { name: /From a template/ }).click();
      box = page.getByRole("dialog", { name: "Choose a starting point" });
      await box.getByRole("button", { name: "Use Blank" }).click();
      box = page.getByRole("dialog", {
        name: "Name it and choose where it lives",
      });
      // The step opens on the field it asks for: the channel's name.
      await expect(box.getByLabel("Name", { exact: true })).toBeFocused();
      await box.getByLabel("Name", { exact: true }).fill("Journal");
      // A folder called Journal with notes in it is already there, so the channel gets a new one.
      const place = path.join(folder, "Journal 2");
      await expect(box).toContainText(
        `There is already a folder called Journal in ${folder}. Journal will go in a new folder, Journal 2, unless you choose another place with Change.`,
      );
      await expect(box).toContainText(place);
      await box.getByRole("button", { name: "Create channel" }).click();
      await expect(
        page.locator(".sidebar-header .sidebar-channel-name"),
      ).toHaveText("Journal", { timeout: 20_000 });
      await expect(
        page.locator(
          '.sidebar-tree-wrap [role="treeitem"][data-path="Welcome.md"]',
        ),
      ).toBeVisible({ timeout: 20_000 });
      expect(fs.existsSync(path.join(place, "Welcome.md"))).toBe(true);
      expect(fs.readdirSync(path.join(folder, "Journal"))).toEqual(["Old.md"]);
      const channels = () =>
        [...server.state.vaults.values()]
          .filter((v) => v.organizationId === org.id)
          .map((v) => v.name);
      expect(channels()).toEqual(["Journal"]);
      // The first channel brings the connect-your-AI step, then the walkthrough.
      await page
        .getByRole("dialog", { name: "Connect your AI" })
        .getByRole("button", { name: "Not now" })
        .click({ timeout: 20_000 });
      await page
        .locator(".walkthrough")
        .getByRole("button", { name: "Skip" })
        .click({ timeout: 20_000 });

      // A folder on this computer becomes a channel where it is.
      await page
        .getByRole("button", { name: "Add a channel or a workspace" })
        .click();
      await page
        .getByRole("menuitem", { name: "Import a folder into a channel…" })
        .click();
      box = page.getByRole("dialog", {
        name: "Name it and choose where it lives",
      });
      await expect(box).toContainText(
        "1 note and 0 pictures and PDFs, under 0.1 MB in all, go up to the channel.",
        { timeout: 20_000 },
      );
      await box.getByLabel("Name", { exact: true }).fill("Plans");
      await box.getByRole("button", { name: "Create channel" }).click();
      await expect(
        page.locator(
          '.sidebar-tree-wrap [role="treeitem"][data-path="Plan.md"]',
        ),
      ).toBeVisible({ timeout: 20_000 });
      // The folder opens first; the channel is made for it on the server after.
      await expect
        .poll(channels, { timeout: 20_000 })
        .toEqual(["Journal", "Plans"]);
      await expect
        .poll(() =>
          [...server.state.notes.values()]
            .filter((n) => n.relPath === "Plan.md")
            .map((n) => server.state.vaults.get(n.vaultId)?.name),
        )
        .toEqual(["Plans"]);
    } finally {
      await server.stop();
    }
  });

  test("four channels show three rows and Show all, a dialog that keeps the keyboard and gives it back", async ({
    page,
    door,
  }, testInfo) => {
    test.slow();
    const server = await startStandin();
    try {
      const user = server.state.addUser({
        email: "di@example.com",
        password: "pw-long-enough",
        name: "Di",
      });
      const org = server.state.addOrg({ name: "Delta", ownerId: user.id });
      for (const name of ["One", "Two", "Three", "Four"])
        server.state.addVault({ organizationId: org.id, name });
      await door.ok("set_server_url", { url: server.url });
      await openSignedInThroughBrowser(page, door);
      const channels = page.getByRole("region", { name: "Your channels" });
      const showAll = channels.getByRole("button", { name: "Show all (4)" });
      await expect(showAll).toBeVisible({ timeout: 20_000 });
      await expect(channels.getByRole("listitem")).toHaveCount(3);
      await showAll.press("Enter");
      const all = page.getByRole("dialog", { name: "All channels (4)" });
      await expect(all.getByRole("listitem")).toHaveCount(4);
      // Rows come by name when none was opened here: Four is the first.
      await expect(
        all.getByRole("button", { name: /Four · Delta/ }),
      ).toBeFocused();
      await inBothThemes(
        page,
        testInfo,
        "picker-all-channels",
        ".all-channels",
      );
      for (let i = 0; i < 6; i++) {
        await page.keyboard.press("Tab");
        expect(
          await all.evaluate((el) => el.contains(document.activeElement)),
        ).toBe(true);
      }
      await page.keyboard.press("Escape");
      await expect(all).toBeHidden();
      await expect(showAll).toBeFocused();
    } finally {
      await server.stop();
    }
  });

  test("a browser sign-in lists the account's channels with their badges; a remote row asks where it goes and opens there", async ({
    page,
    door,
  }, testInfo) => {
    // A long flow with axe in both themes at each step: slow on a loaded machine.
    test.slow();
    const user = standin.state.addUser({
      email: "ada@example.com",
      password: "pw-long-enough",
      name: "Ada",
    });
    const org = standin.state.addOrg({ name: "Acme", ownerId: user.id });
    standin.state.addVault({ organizationId: org.id, name: "Plans" });
    standin.state.addVault({ organizationId: org.id, name: "Research" });
    await door.ok("set_server_url", { url: standin.url });
    await openSignedInThroughBrowser(page, door);
    const channels = page.getByRole("region", { name: "Your channels" });
    await expect(
      channels.getByRole("button", { name: /Plans · Acme/ }),
    ).toBeVisible({ timeout: 20_000 });
    await expect(
      channels.getByRole("button", { name: /Plans · Acme/ }),
    ).toContainText("Remote");
    await expect(
      channels.getByRole("button", { name: /Plans · Acme/ }),
    ).toContainText("Not on this computer");
    await inBothThemes(page, testInfo, "picker-signed-in");
    // Acme is the one workspace, so the picker offers a new channel in it.
    await page.getByRole("button", { name: "New channel" }).click();
    await expect(
      page.getByRole("dialog", { name: "Create a channel in Acme" }),
    ).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(page.getByRole("dialog")).toBeHidden();

    await channels.getByRole("button", { name: /Plans · Acme/ }).click();
    const where = page.getByRole("dialog", {
      name: "Where should Acme live on this computer?",
    });
    await expect(where).toBeVisible({ timeout: 20_000 });
    await inBothThemes(page, testInfo, "workspace-folder-dialog");
    // The host's test picker answers "Change…" with its folder.
    await where.getByRole("button", { name: "Change…" }).click();
    await expect(where).toContainText(path.join(door.pick, "Acme"));
    await where.getByRole("button", { name: "Use this folder" }).click();
    const download = page.getByRole("dialog", {
      name: "Download Plans to this computer",
    });
    await expect(download).toContainText(
      path.join(door.pick, "Acme", "Plans"),
      { timeout: 20_000 },
    );
    await inBothThemes(page, testInfo, "channel-folder-dialog");
    await download.getByRole("button", { name: "Download here" }).click();
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toHaveText("Plans", {
      timeout: 20_000,
    });
    expect(
      fs.statSync(path.join(door.pick, "Acme", "Plans")).isDirectory(),
    ).toBe(true);
  });

  test("after the first channel the walkthrough leads through the shell by keyboard and gives focus back", async ({
    page,
    door,
  }, testInfo) => {
    // Due, as after a first channel: it shows once a channel is open.
    await page.addInitScript(() =>
      localStorage.setItem("context.walkthroughDue", "1"),
    );
    await door.ok("set_server_url", { url: standin.url });
    await openTestPage(page, door, "start");
    await page
      .getByRole("button", { name: "Use on this computer" })
      .click({ timeout: 20_000 });
    await page.getByLabel("Workspace name").fill("Team");
    await page.getByRole("button", { name: "Choose another folder" }).click();
    await expect(page.getByText(`In ${door.pick}`)).toBeVisible();
    await page.getByRole("button", { name: "Make workspace" }).click();

    const card = page.locator(".walkthrough");
    await expect(card).toContainText("Step 1 of", { timeout: 20_000 });
    await expect(card).toContainText("Your workspaces");
    await expect(page.locator("#org-rail")).toHaveClass(/walkthrough-target/);
    const next = card.getByRole("button", { name: "Next" });
    // The card sits beside the rail, not over it.
    const rail = await page.locator("#org-rail").boundingBox();
    const box = await card.boundingBox();
    expect(box.x).toBeGreaterThanOrEqual(rail.x + rail.width);
    await inBothThemes(page, testInfo, "walkthrough", ".walkthrough");

    // The welcome note opens in the editor behind the card, which keeps the keyboard: Enter with
    // nothing touched moves the tour on.
    await expect(page.locator(".editor-column .cm-content")).toBeVisible({
      timeout: 20_000,
    });
    await expect(next).toBeFocused();
    await page.keyboard.press("Enter");
    await expect(card).toContainText("Step 2 of");
    await expect(card).toContainText("Your channels");
    await expect(page.locator("#vault-column")).toHaveClass(
      /walkthrough-target/,
    );
    await expect(page.locator("#org-rail")).not.toHaveClass(
      /walkthrough-target/,
    );
    await card.getByRole("button", { name: "Back" }).focus();
    await page.keyboard.press("Enter");
    await expect(card).toContainText("Step 1 of");
    await expect(next).toBeFocused();

    await page.keyboard.press("Escape");
    await expect(card).toHaveCount(0);
    await expect(page.locator(".walkthrough-target")).toHaveCount(0);
    // Focus went back into the shell, not to the page's body.
    expect(
      await page.evaluate(
        () =>
          document.activeElement !== document.body &&
          document.activeElement !== null,
      ),
    ).toBe(true);
    expect(
      await page.evaluate(() =>
        localStorage.getItem("context.walkthroughSeen"),
      ),
    ).toBe("1");
  });
});

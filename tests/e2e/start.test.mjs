// The start screen on a fresh start, the whole page served by the test door (its folder picker
// answers from TAVLEN_TEST_FOLDER_PICK) with the sync server stand-in: the default server's
// trouble, the sign-in card with the local workspaces, making a local workspace, a browser sign-in
// listing the account's channels. Each screen is checked with axe and kept as a screenshot in both
// themes.
import fs from "node:fs";
import path from "node:path";
import AxeBuilder from "../../frontend/node_modules/@axe-core/playwright/dist/index.mjs";
import {
  test as base,
  expect,
  keepSecretsInTheTest,
  openTestPage,
  startTestPagesServe,
} from "./fixtures.mjs";
import { startStandin } from "../standin/server.mjs";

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

/** No serious or critical axe violation on the page as it is now. */
async function accessible(page, scope) {
  // Parts of the start screen fade in; contrast is judged once they stand still.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => undefined)),
    ),
  );
  const builder = new AxeBuilder({ page });
  const results = await (scope ? builder.include(scope) : builder).analyze();
  const serious = results.violations.filter(
    (v) => v.impact === "serious" || v.impact === "critical",
  );
  expect(
    serious.map(
      (v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`,
    ),
  ).toEqual([]);
}

/** Checks the screen in both themes and keeps a screenshot of each under the test's output. */
async function inBothThemes(page, testInfo, name, scope) {
  for (const theme of ["light", "dark"]) {
    await page.evaluate(
      (t) => document.documentElement.setAttribute("data-theme", t),
      theme,
    );
    await accessible(page, scope);
    await page.screenshot({
      path: testInfo.outputPath(`${name}-${theme}.png`),
      fullPage: true,
    });
  }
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
    // The browser's half of the sign-in: the test follows the address the page asks the host to open.
    await page.route(
      (url) => url.pathname.endsWith("open-url"),
      async (route) => {
        const { url } = JSON.parse(route.request().postData() ?? "{}");
        await fetch(url);
        await route.fulfill({
          status: 200,
          contentType: "application/json",
          body: "null",
        });
      },
    );
    await keepSecretsInTheTest(page);
    await openTestPage(page, door, "start");
    await page
      .getByRole("button", { name: "Continue with Google" })
      .click({ timeout: 20_000 });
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
});

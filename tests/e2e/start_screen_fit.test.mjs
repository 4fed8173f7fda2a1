// The start screen on the real page against the sync server stand-in: a kept workspace's card
// sets its controls apart, and at 800×600 the screen scrolls inside its own region so that every
// control can be reached with Tab alone and comes into view, focus ring and all, when it takes the
// focus.
import {
  test,
  expect,
  openPage,
  noSeriousViolations,
  checkInBothThemes,
} from "./fixtures.mjs";
import { startStandin } from "../standin/server.mjs";
import { startServe } from "../host/support.mjs";
import { notesAndIdeas } from "./channelOnPage.mjs";
import { movedControls, recordBoxes } from "./boxesOnFrames.mjs";

let standin;
test.beforeAll(async () => (standin = await startStandin()));
test.afterAll(async () => standin?.stop());

/** Runs `use` with a fresh host on the stand-in, with the workspace "Team" kept here when `kept`. */
async function withHost({ kept }, use) {
  const host = await startServe();
  try {
    await host.ok("set_server_url", { url: standin.url });
    if (kept) await notesAndIdeas(host);
    await use(host);
  } finally {
    await host.stop();
  }
}

/**
 * The picker's controls in Tab order, each with whether it was inside the picker's view when
 * focused, with room for its focus ring (2 px and 2 px off the control).
 */
async function tabThroughPicker(page) {
  const seen = [];
  for (let step = 0; step < 40; step++) {
    await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => {
      const element = document.activeElement;
      const picker = document.querySelector(".channel-picker");
      if (!picker?.contains(element)) return null;
      const box = element.getBoundingClientRect();
      const view = picker.getBoundingClientRect();
      const ring = 4;
      return {
        name: (
          element.getAttribute("aria-label") ??
          element.textContent ??
          ""
        ).trim(),
        inView:
          box.height > 0 &&
          box.top - ring >= view.top &&
          box.bottom + ring <= view.bottom,
      };
    });
    if (focused === null) {
      if (seen.length > 0) break;
      continue;
    }
    seen.push(focused);
  }
  return seen;
}

test("a kept workspace's card sets Add a channel and Turn on sync apart, and its add form takes a row of its own", async ({
  page,
}, testInfo) => {
  await withHost({ kept: true }, async (host) => {
    await openPage(page, host);
    const card = page.getByRole("group", { name: "Team" });
    const add = card.getByRole("button", { name: "Add a channel" });
    const sync = card.getByRole("button", { name: "Turn on sync" });
    await expect(sync).toBeVisible({ timeout: 20_000 });

    // Side by side with the start screen's gap between them, not touching.
    const [a, s] = [await add.boundingBox(), await sync.boundingBox()];
    expect(Math.abs(a.y + a.height / 2 - (s.y + s.height / 2))).toBeLessThan(2);
    expect(s.x - (a.x + a.width)).toBeGreaterThanOrEqual(8);
    const use = await page
      .getByRole("button", { name: "Use on this computer" })
      .boundingBox();
    expect(use.y - (s.y + s.height)).toBeGreaterThanOrEqual(8);
    await checkInBothThemes(
      page,
      testInfo,
      ".local-workspaces",
      "kept-workspace-card",
    );

    // The add form comes in under the channels, and Cancel gives Add a channel back.
    await add.press("Enter");
    await expect(
      card.getByRole("textbox", { name: "Channel name" }),
    ).toBeFocused();
    const [form, under] = [
      await card.locator("form").boundingBox(),
      await sync.boundingBox(),
    ];
    expect(under.y).toBeGreaterThanOrEqual(form.y + form.height);
    await card.getByRole("button", { name: "Cancel" }).press("Enter");
    await expect(add).toBeVisible();
  });
});

for (const [where, kept, names] of [
  [
    "on a fresh home",
    false,
    [
      "Use on this computer",
      "Continue with Google ↗",
      "Sign in or create an account",
      "App settings",
    ],
  ],
  [
    "with a kept workspace",
    true,
    [
      "Notes",
      "Ideas",
      "Add a channel",
      "Turn on sync",
      "Use on this computer",
      "Continue with Google ↗",
      "Sign in or create an account",
      "App settings",
    ],
  ],
]) {
  test(`at 800×600 the start screen ${where} brings every control into view under Tab`, async ({
    page,
  }, testInfo) => {
    await withHost({ kept }, async (host) => {
      await page.setViewportSize({ width: 800, height: 600 });
      await openPage(page, host);
      await expect(
        page.getByRole("button", { name: "Continue with Google" }),
      ).toBeVisible({ timeout: 20_000 });
      await expect(page.locator(".picker-enter-settings")).toBeVisible();

      // Taller than the window: the screen scrolls in its region, the page itself stays.
      const picker = page.locator(".channel-picker");
      const controls = await tabThroughPicker(page);
      expect(controls.map((c) => c.name)).toEqual(
        expect.arrayContaining(names),
      );
      expect(controls.filter((c) => !c.inView)).toEqual([]);
      expect(controls.at(-1).name).toBe("App settings");
      expect(await picker.evaluate((p) => p.scrollTop)).toBeGreaterThan(0);
      expect(
        await page.evaluate(() => document.scrollingElement.scrollTop),
      ).toBe(0);
      await noSeriousViolations(
        page,
        ".channel-picker",
        `the start screen ${where}`,
      );
      await page.screenshot({
        path: testInfo.outputPath("start-800x600-last-control.png"),
      });
    });
  });
}

// Each row holds back one answer the start screen waits on (at most 2 s, or until `shown` is on
// screen) and watches every button of the card until the screen settles: none moves once drawn.
for (const [what, kept, late, shown] of [
  [
    "the host finds no workspace kept here",
    false,
    (url) => url.pathname.endsWith("/ipc/list_local_workspaces"),
    "Continue with Google",
  ],
  [
    "the workspaces kept here arrive",
    true,
    (url) => url.pathname.endsWith("/ipc/list_local_workspaces"),
    "Continue with Google",
  ],
  [
    "the server's sign-in methods arrive",
    false,
    (url) => url.pathname.endsWith("/api/auth-methods"),
    "Checking how to sign in…",
  ],
]) {
  test(`no start screen button moves once drawn as ${what}`, async ({
    page,
  }) => {
    await withHost({ kept }, async (host) => {
      await page.emulateMedia({ reducedMotion: "reduce" });
      await recordBoxes(page, ".picker-card button");
      let release;
      const released = new Promise((resolve) => (release = resolve));
      const held = new Promise((resolve) => setTimeout(resolve, 2_000));
      await page.route(late, async (route) => {
        await Promise.race([released, held]);
        await route.continue();
      });
      await openPage(page, host);
      await expect(page.getByText(shown)).toBeVisible({
        timeout: 20_000,
      });
      release();
      await expect(
        page.getByRole("button", { name: "Continue with Google" }),
      ).toBeVisible();
      if (kept)
        await expect(page.getByRole("group", { name: "Team" })).toBeVisible();
      const moved = await movedControls(page, expect);
      expect(moved).toEqual([]);
    });
  });
}

// The start screen on the real page, with a workspace kept on this computer and the sync server
// stand-in: its blocks stand apart, and at 800×600 it scrolls inside its own region so that every
// control can be reached with Tab alone and comes into view when it takes the focus.
import fs from "node:fs";
import path from "node:path";
import { test, expect, openPage, noSeriousViolations } from "./fixtures.mjs";
import { startStandin } from "../standin/server.mjs";
import { startServe } from "../host/support.mjs";

let standin;
test.beforeAll(async () => (standin = await startStandin()));
test.afterAll(async () => standin?.stop());

/** A fresh host whose start screen shows the card of "Home Notes" with two channels. */
async function hostWithKeptWorkspace() {
  const host = await startServe();
  await host.ok("set_server_url", { url: standin.url });
  const parent = path.join(host.home, "Places");
  fs.mkdirSync(parent);
  const kept = await host.ok("create_local_workspace", {
    parent,
    name: "Home Notes",
    channel: "Diary",
  });
  await host.ok("add_local_channel", { workspace: kept.path, name: "Recipes" });
  return host;
}

/** The picker's controls in Tab order, each with whether it was inside the picker's view when focused. */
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
      return {
        name: (
          element.getAttribute("aria-label") ??
          element.textContent ??
          ""
        ).trim(),
        inView:
          box.top >= view.top && box.bottom <= view.bottom && box.height > 0,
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

test("the start screen's blocks stand apart, and at 800×600 every control scrolls into view under Tab", async ({
  page,
}, testInfo) => {
  const host = await hostWithKeptWorkspace();
  try {
    await page.setViewportSize({ width: 800, height: 600 });
    await openPage(page, host);
    const card = page.getByRole("group", { name: "Home Notes" });
    const add = card.getByRole("button", { name: "Add a channel" });
    const sync = card.getByRole("button", { name: "Turn on sync" });
    await expect(sync).toBeVisible({ timeout: 20_000 });
    await expect(
      page.getByRole("button", { name: "Continue with Google" }),
    ).toBeVisible();

    // Side by side with the start screen's gap between them, not touching.
    const [a, s] = [await add.boundingBox(), await sync.boundingBox()];
    expect(s.x - (a.x + a.width)).toBeGreaterThanOrEqual(8);
    const use = await page
      .getByRole("button", { name: "Use on this computer" })
      .boundingBox();
    expect(use.y - (s.y + s.height)).toBeGreaterThanOrEqual(8);

    // The screen is taller than the window here: it scrolls in its region, the page itself stays.
    const picker = page.locator(".channel-picker");
    expect(await picker.evaluate((p) => p.scrollHeight > p.clientHeight)).toBe(
      true,
    );
    const controls = await tabThroughPicker(page);
    expect(controls.map((c) => c.name)).toEqual(
      expect.arrayContaining([
        "Diary",
        "Recipes",
        "Add a channel",
        "Turn on sync",
        "Use on this computer",
        "Continue with Google ↗",
        "Sign in or create an account",
        "App settings",
      ]),
    );
    expect(controls.filter((c) => !c.inView)).toEqual([]);
    // The last control, the settings line, was reached at the bottom of the scrolled screen.
    expect(controls.at(-1).name).toBe("App settings");
    expect(await picker.evaluate((p) => p.scrollTop)).toBeGreaterThan(0);
    expect(await page.evaluate(() => document.scrollingElement.scrollTop)).toBe(
      0,
    );
    await noSeriousViolations(
      page,
      ".channel-picker",
      "the start screen at 800×600",
    );
    await page.screenshot({
      path: testInfo.outputPath("start-800x600-end.png"),
    });

    // The add form takes a row of its own under the card's channels, and Cancel gives Add a channel back.
    await add.press("Enter");
    const field = card.getByRole("textbox", { name: "Channel name" });
    await expect(field).toBeFocused();
    const [form, stays] = [
      await card.locator("form").boundingBox(),
      await sync.boundingBox(),
    ];
    expect(stays.y).toBeGreaterThanOrEqual(form.y + form.height);
    await card.getByRole("button", { name: "Cancel" }).press("Enter");
    await expect(add).toBeVisible();
  } finally {
    await host.stop();
  }
});

// The controls of the screens a person meets first stay where they are first drawn as the screen
// fills in (what the host and the index answer a moment later), so that a click aimed at one lands
// on it. Motion is reduced: the entrance animations are not what is watched.
import { test, expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { channelOnPage } from "./channelOnPage.mjs";
import { forgetBoxes, movedControls, recordBoxes } from "./boxesOnFrames.mjs";

let host;
test.afterEach(async () => host?.stop());

/**
 * A channel of a local workspace with `extra` notes that all name Plan, on the page; the boxes of
 * `selector` measured from `within`'s top left when given.
 */
async function channelShown(page, selector, extra = 0, within = null) {
  host = await startServe();
  await page.emulateMedia({ reducedMotion: "reduce" });
  await recordBoxes(page, selector, within);
  const notes = {
    "Plan.md": "# Plan\n\nSee [[Other]].\n",
    "Other.md": "# Other\n\nBack to [[Plan]].\n",
  };
  for (let i = 0; i < extra; i++)
    notes[`Shelf ${i % 3}/Note ${i}.md`] =
      `# Note ${i}\n\nplan ${i}, after [[Plan]]\n`;
  await channelOnPage(page, host, notes);
}

test("the sidebar header's buttons stay put as the channel's workspace kept here is read", async ({
  page,
}) => {
  await channelShown(page, ".sidebar-header button");
  await expect(page.locator(".sidebar-note")).toHaveText(
    "Kept on this computer.",
  );
  await expect(page.locator(".sidebar-header .sync-chip")).toBeVisible();
  expect(await movedControls(page, expect)).toEqual([]);
});

test("the first hits stay put in the search dialog as the hits come in", async ({
  page,
}) => {
  // The dialog is centred and grows as the hits come in; each hit keeps its place within it.
  await channelShown(page, ".search-dialog input, .search-hit", 30, ".search-dialog");
  await page.keyboard.press("Control+f");
  const field = page.getByRole("textbox", { name: "Search notes" });
  await expect(field).toBeFocused();
  await field.fill("plan");
  await expect
    .poll(() => page.locator(".search-hit").count())
    .toBeGreaterThan(8);
  expect(await movedControls(page, expect)).toEqual([]);
});

test("the settings window's navigation and buttons stay put as its workspaces, folders and numbers come in", async ({
  page,
}) => {
  await channelShown(page, ".settings-window a, .settings-window button");
  await page.keyboard.press("Control+,");
  const nav = page.getByRole("navigation", { name: "Settings pages" });
  await expect(nav.getByRole("link", { name: "Overview" })).toBeVisible();
  await expect(page.locator(".settings-path").first()).not.toHaveText("…");
  expect(await movedControls(page, expect)).toEqual([]);

  // The Sync page's own controls, as the channel's numbers are read (the navigation scrolls its
  // current link into view).
  await forgetBoxes(page, ".settings-main a, .settings-main button");
  await nav.getByRole("link", { name: "Sync" }).click();
  await expect(
    page.getByRole("region", { name: "Sync pipeline" }),
  ).toBeVisible();
  await expect(
    page.getByRole("button", { name: /^Files on disk \d+ notes?$/ }),
  ).toBeVisible();
  expect(await movedControls(page, expect)).toEqual([]);
});

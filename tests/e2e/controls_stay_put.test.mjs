// The controls of the screens a person meets first stay where they are first drawn as the screen
// fills in (what the host and the index answer a moment later), so that a click aimed at one lands
// on it. Motion is reduced: the entrance animations are not what is watched.
import { test, expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { channelOnPage } from "./channelOnPage.mjs";
import { movedControls, recordBoxes } from "./boxesOnFrames.mjs";

let host;
test.afterEach(async () => host?.stop());

/** A channel of a local workspace with `extra` notes that all name Plan, on the page. */
async function channelShown(page, selector, extra = 0) {
  host = await startServe();
  await page.emulateMedia({ reducedMotion: "reduce" });
  await recordBoxes(page, selector);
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

test("the search field and the first hits stay put as the hits come in", async ({
  page,
}) => {
  await channelShown(page, ".search-dialog input, .search-hit", 30);
  await page.keyboard.press("Control+f");
  const field = page.getByRole("textbox", { name: "Search notes" });
  await expect(field).toBeFocused();
  await field.fill("plan");
  await expect
    .poll(() => page.locator(".search-hit").count())
    .toBeGreaterThan(8);
  expect(await movedControls(page, expect)).toEqual([]);
});

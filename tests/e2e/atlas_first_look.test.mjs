// A new user's first look at the knowledge atlas on the real page, signed in to the stand-in as the
// owner of Acme: the workspace's ring says the person owns it, the words under the map count the
// same notes as its list, a mouse wheel's notch as the window's web view sends it zooms in, and
// inside a folder the links to notes lying directly in the channel are drawn. In a crowded channel
// each folder's name stays at its circle.
import { test, expect } from "./fixtures.mjs";
import { goInFromList, openAtlasAfterDownload } from "./atlasPage.mjs";
import {
  addChannelsWithNotes,
  onHostBeside,
  standinWithAcme,
} from "./signInPage.mjs";

/** The scale of the stage's drawing, from its transform. */
const scaleOf = (transform) => Number(/scale\(([^)]+)\)/.exec(transform)?.[1]);

test("the owner's atlas: role, counts, the wheel's zoom and lines from a folder to the channel's notes", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    addChannelsWithNotes(standin, org, {
      Plans: {
        "Home.md": "# Home\nSee [[Draft]].\n",
        "Later.md": "# Later\n",
        "Ideas/Draft.md": "# Draft\nBack to [[Home]] and [[Later]].\n",
      },
      Research: { "Sites/Harbour.md": "# Harbour\n" },
    });
    await page.setViewportSize({ width: 1280, height: 800 });
    const atlas = await openAtlasAfterDownload(page, server, standin, "Plans");
    const acme = atlas
      .getByRole("region", { name: "All workspaces, as a list" })
      .getByRole("button", { name: "Acme" });
    await expect(acme).toHaveAccessibleDescription("Workspace, 3 notes", {
      timeout: 20_000,
    });

    // Ada owns Acme, and the ring says so; the announcement counts Acme's three notes too.
    await expect(atlas.locator("text.atlas-label-role")).toHaveText(
      "Owner · 2 channels",
    );
    await expect(atlas.locator("[aria-live]")).toHaveText(
      "All workspaces. Workspaces: 1 place and 3 notes.",
    );

    // One notch up of the window's wheel (a whole 44 px step) zooms in around the pointer.
    const shapes = atlas.locator(".atlas-shapes > g");
    const fit = scaleOf(await shapes.getAttribute("transform"));
    const stage = await atlas.locator(".atlas-stage").boundingBox();
    await page.mouse.move(
      stage.x + stage.width / 2,
      stage.y + stage.height / 2,
    );
    await page.mouse.wheel(0, -44);
    await expect
      .poll(async () => scaleOf(await shapes.getAttribute("transform")))
      .toBeGreaterThan(fit);

    // Inside Ideas, Draft's links to Home and Later, which lie directly in Plans, are drawn.
    await goInFromList(atlas, "All workspaces", "Acme");
    await goInFromList(atlas, "Acme", "Plans");
    const ideas = await goInFromList(atlas, "Plans", "Ideas");
    await expect(
      ideas
        .getByRole("list", { name: "Notes here" })
        .getByRole("button", { name: "Draft" }),
    ).toBeVisible();
    await expect(atlas.locator("path.edge")).toHaveCount(2);
    const portNames = () =>
      atlas
        .locator("text.atlas-label-name")
        .evaluateAll((all) => all.map((t) => t.textContent).sort());
    await expect.poll(portNames).toEqual(["Home", "Later"]);
  });
});

/**
 * Each folder's name label on the stage as [name, how far its baseline sits above the top of the
 * circle centred below it], for the circles of at least `radius` on screen.
 */
const nameHeights = (atlas, radius) =>
  atlas.evaluate((root, least) => {
    const circles = [...root.querySelectorAll("circle.atlas-hit")]
      .map((c) => ["cx", "cy", "r"].map((k) => Number(c.getAttribute(k))))
      .filter(([, , r]) => r >= least);
    return [...root.querySelectorAll("text.atlas-label-name")].flatMap((t) => {
      const [x, y] = ["x", "y"].map((k) => Number(t.getAttribute(k)));
      const below = circles
        .filter(([cx, cy]) => Math.abs(cx - x) < 1 && cy > y)
        .sort((a, b) => a[1] - b[1])[0];
      return below
        ? [[t.textContent, Math.round(below[1] - below[2] - y)]]
        : [];
    });
  }, radius);

test("in a crowded channel each folder's name stays at its circle", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    const notes = {};
    for (let i = 0; i < 12; i++) notes[`Top${i}.md`] = `# Top${i}\n`;
    const folders = ["Ideas", "Work", "Trips", "Archive", "People", "Meetings"];
    folders.forEach((folder, i) => {
      for (let j = 0; j <= (i * 5) % 11; j++)
        notes[`${folder}/${folder}${j}.md`] = `# ${folder}${j}\n`;
    });
    addChannelsWithNotes(standin, org, { Plans: notes });
    await page.setViewportSize({ width: 1280, height: 800 });
    const atlas = await openAtlasAfterDownload(page, server, standin, "Plans");
    await goInFromList(atlas, "All workspaces", "Acme");
    await expect(atlas.locator("text.atlas-label-name")).not.toHaveCount(0);
    // Above the circle's top by the label's own gap, or just inside it; never up over other things.
    const heights = await nameHeights(atlas, 22);
    expect(heights.length).toBeGreaterThan(2);
    expect(heights.filter(([, h]) => h > 8 || h < -17)).toEqual([]);
  });
});

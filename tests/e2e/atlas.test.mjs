// The knowledge atlas on the real page, signed in to the stand-in with two of Acme's channels
// downloaded here and a third left on the server: both channels show with their folders and notes,
// a line for the link between them, the broken count of a link to nothing, and a link into the
// channel not here, which the stand-in confirms. A note saved with a new link draws its line
// without reopening the atlas; following a note opens it. Driven by the keyboard alone. A channel
// set by request shows as one, and access to it is asked for from the atlas.
import fs from "node:fs";
import { test, expect, checkInBothThemes } from "./fixtures.mjs";
import { filesNamed } from "./filesOnDisk.mjs";
import { goInFromList } from "./atlasPage.mjs";
import { treeItem, withChannelOnPage } from "./channelOnPage.mjs";
import {
  addChannelsWithNotes,
  downloadFromPicker,
  downloadTwoChannels,
  onHostBeside,
  signInOnPage,
  standinWithAcme,
} from "./signInPage.mjs";

/** The one file named `name` below `root`, or null while there is none or more than one. */
function fileNamed(root, name) {
  const found = filesNamed(root, name);
  return found.length === 1 ? found[0] : null;
}

/**
 * Signs Ada in beside a fresh host with Acme's channel Plans downloaded and a channel `name` set by
 * request, and opens the atlas: `body` gets the stand-in, both channels and the atlas dialog.
 */
async function atlasWithChannelByRequest(page, consoleLines, name, body) {
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    const { Plans: plans } = addChannelsWithNotes(standin, org, {
      Plans: { "Home.md": "# Home\n" },
    });
    const board = standin.state.addVault({
      organizationId: org.id,
      name,
      access: {},
    });
    board.teamAccess = "by_request";
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    await page.locator(".sidebar-tree-wrap").click();
    await page.keyboard.press("Control+g");
    const atlas = page.getByRole("dialog", { name: "Knowledge atlas" });
    await body({ standin, plans, board, atlas });
  });
}

test("a channel set by request shows dashed in the atlas, and access to it is asked for with a note", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  await atlasWithChannelByRequest(
    page,
    consoleLines,
    "Board",
    async ({ standin, plans, board, atlas }) => {
      const acme = await goInFromList(atlas, "All workspaces", "Acme");
      await expect(acme).toContainText(
        "Channel, by request: ask for access to see inside",
      );
      await acme.getByRole("button", { name: "Board" }).click();
      await expect(
        atlas.getByText("Board is by request. Ask for access to see inside."),
      ).toBeAttached();
      const about = atlas.getByRole("complementary", { name: "About Board" });
      await expect(about).toContainText("Channel in Acme · by request");
      // Selected, the dashed circle stays dashed: its selection ring is dashed too.
      const ring = atlas.locator(".atlas-hit.atlas-selected");
      await expect(ring).toHaveCount(1);
      expect(
        await ring.evaluate((el) => getComputedStyle(el).strokeDasharray),
      ).not.toBe("none");
      await atlas
        .getByRole("button", { name: "Request access to Board" })
        .click();
      const ask = atlas.getByRole("dialog", {
        name: /^Ask for access to Board\./,
      });
      await ask
        .getByRole("textbox", { name: "A note (optional)" })
        .fill("  For the budget  ");
      await ask.getByRole("button", { name: "Send request" }).click();
      await expect(ask.getByRole("status")).toHaveText(
        "Asked for access to Board. You'll see the answer under You in this workspace.",
      );
      const requests = [...standin.state.accessRequests.values()];
      expect(requests.map((r) => [r.vaultId, r.note])).toEqual([
        [board.id, "For the budget"],
      ]);
      await ask.getByRole("button", { name: "Cancel" }).click();

      // The wheel with Ctrl zooms around the pointer; F glides back to the fit.
      const shapes = atlas.locator(".atlas-shapes > g");
      const fit = await shapes.getAttribute("transform");
      const stage = await atlas.locator(".atlas-stage").boundingBox();
      await page.mouse.move(
        stage.x + stage.width / 2,
        stage.y + stage.height / 2,
      );
      await page.keyboard.down("Control");
      await page.mouse.wheel(0, -100);
      await page.keyboard.up("Control");
      await expect(shapes).not.toHaveAttribute("transform", fit);
      await atlas.locator(".atlas-stage").focus();
      await page.keyboard.press("f");
      await expect(shapes).toHaveAttribute("transform", fit);

      // In move mode, Plans's circle is dragged aside; Reset layout puts it back.
      await atlas.getByRole("button", { name: "Move" }).click();
      const target = atlas.locator(`[data-atlas-id="${plans.id}"]`);
      const before = await target.boundingBox();
      await page.mouse.move(
        before.x + before.width / 2,
        before.y + before.height / 2,
      );
      await page.mouse.down();
      await page.mouse.move(
        before.x + before.width / 2 + 30,
        before.y + before.height / 2 + 20,
        { steps: 5 },
      );
      await page.mouse.up();
      const reset = atlas.getByRole("button", { name: "Reset layout" });
      await expect(reset).toBeEnabled();
      const after = await target.boundingBox();
      expect(Math.round(after.x - before.x)).toBe(30);

      // Dragged onto Board, it pushes Board aside, which stays aside once let go.
      const other = atlas.locator(`[data-atlas-id="${board.id}"]`);
      const boardBefore = await other.boundingBox();
      const centre = (b) => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });
      await page.mouse.move(centre(after).x, centre(after).y);
      await page.mouse.down();
      await page.mouse.move(centre(boardBefore).x, centre(boardBefore).y, {
        steps: 10,
      });
      await page.mouse.up();
      const gone = async () => {
        const a = centre(await target.boundingBox());
        const b = centre(await other.boundingBox());
        return Math.hypot(a.x - b.x, a.y - b.y);
      };
      await expect
        .poll(gone)
        .toBeGreaterThan((after.width + boardBefore.width) / 2);
      await reset.click();
      await expect
        .poll(async () => Math.round((await other.boundingBox()).x))
        .toBe(Math.round(boardBefore.x));
      await expect(reset).toBeDisabled();
      await expect
        .poll(async () => Math.round((await target.boundingBox()).x))
        .toBe(Math.round(before.x));
    },
  );
});

/**
 * The atlas header's controls as [name, top, reached]: reached when it lies whole inside the header
 * and its middle is the topmost thing there.
 */
const headerControls = (atlas) =>
  atlas.locator(".atlas-head").evaluate((head) => {
    const h = head.getBoundingClientRect();
    return [...head.querySelectorAll("h2, button")].map((e) => {
      const r = e.getBoundingClientRect();
      const inside =
        r.top >= h.top &&
        r.bottom <= h.bottom &&
        r.left >= h.left &&
        r.right <= h.right;
      const hit = document.elementFromPoint(
        r.x + r.width / 2,
        r.y + r.height / 2,
      );
      return [
        e.textContent,
        Math.round(r.top),
        inside && hit !== null && (hit === e || e.contains(hit)),
      ];
    });
  });

test("at 800×600 the atlas header keeps to one line above the map, every control in reach", async ({
  page,
  consoleLines,
}, testInfo) => {
  test.slow();
  await page.setViewportSize({ width: 800, height: 600 });
  const name = "Board of the quarterly planning round";
  await atlasWithChannelByRequest(
    page,
    consoleLines,
    name,
    async ({ board, atlas }) => {
      await expect(
        atlas.getByRole("button", { name: "Personal" }),
      ).toBeVisible();
      const oneLine = async (names) => {
        const controls = await headerControls(atlas);
        expect(controls.map(([name]) => name)).toEqual(names);
        expect(controls.filter(([, , reached]) => !reached)).toEqual([]);
        const tops = controls
          .filter(([name]) => name !== "Knowledge atlas")
          .map(([, top]) => top);
        expect(Math.max(...tops) - Math.min(...tops)).toBeLessThanOrEqual(4);
        const head = await atlas.locator(".atlas-head").boundingBox();
        const stage = await atlas.locator(".atlas-stage-box").boundingBox();
        expect(head.y + head.height).toBeLessThanOrEqual(stage.y);
      };
      const top = [
        "Knowledge atlas",
        "All",
        "Work",
        "Personal",
        "Links",
        "Health",
        "Can't follow",
        "Move",
        "Reset layout",
        "Close",
      ];
      await oneLine(top);

      // Pinning the channel set by request adds its request button, shortened to fit the line.
      const inAcme = await goInFromList(atlas, "All workspaces", "Acme");
      await inAcme.getByRole("button", { name: board.name }).click();
      const ask = atlas.getByRole("button", {
        name: `Request access to ${board.name}`,
      });
      await expect(ask).toBeVisible();
      await oneLine([
        "Knowledge atlas",
        "Links",
        "Health",
        "Can't follow",
        "Move",
        "Reset layout",
        `Request access to ${board.name}`,
        "Close",
      ]);
      await checkInBothThemes(page, testInfo, ".atlas-view", "atlas-800");
      await ask.click();
      await expect(
        atlas.getByRole("dialog", { name: /^Ask for access to Board/ }),
      ).toBeVisible();
    },
  );
});

test("the atlas draws two channels, their links and counts, keeps up with a saved note and opens a note", async ({
  page,
  consoleLines,
}, testInfo) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  const atlasChunk = [];
  page.on("request", (request) => {
    if (
      /\/assets\/AtlasLiveHost-[\w-]+\.js$/.test(
        new URL(request.url()).pathname,
      )
    )
      atlasChunk.push(request.url());
  });
  await onHostBeside(standin, consoleLines, async (server) => {
    addChannelsWithNotes(standin, org, {
      Plans: {
        "Home.md":
          "# Home\nRead [[Harbour]], then [[Nowhere]] and [[Old plan]].\n",
        "Ideas/Draft.md": "# Draft\n",
      },
      Research: { "Sites/Harbour.md": "# Harbour\nThe lighthouse.\n" },
      Archive: { "Old plan.md": "# Old plan\n" },
    });
    await downloadTwoChannels(page, server, standin, "Research", "Plans");

    const atlas = page.getByRole("dialog", { name: "Knowledge atlas" });
    await page.locator(".sidebar-tree-wrap").click();
    expect(atlasChunk, "the atlas's code comes only when it opens").toEqual([]);
    await page.keyboard.press("Control+g");
    await expect(atlas).toBeVisible();
    expect(atlasChunk).toHaveLength(1);
    const list = atlas.getByRole("region", {
      name: "All workspaces, as a list",
    });
    await expect(list.getByRole("button", { name: "Acme" })).toBeVisible({
      timeout: 20_000,
    });
    await expect(atlas.locator(".atlas-stage")).toBeFocused();
    await expect(
      atlas.getByText("Rung 1 · workspaces and channels"),
    ).toBeVisible();
    await checkInBothThemes(page, testInfo, ".atlas-view", "atlas-workspaces");

    // Into Acme with the keyboard: its three channels, the one not here marked so, and a line
    // across between the two channels here.
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Enter");
    await expect(atlas.getByText("Rung 2 · channels")).toBeVisible();
    const acme = atlas.getByRole("region", { name: "Acme, as a list" });
    await expect(acme.getByRole("button", { name: "Plans" })).toBeVisible();
    await expect(acme.getByRole("button", { name: "Research" })).toBeVisible();
    await expect(acme.getByText(/Channel, not on this computer/)).toBeVisible();
    await expect(acme.getByText(/Plans|^Channel/).first()).toBeVisible();
    const plansWords = acme.locator("li", {
      has: page.getByRole("button", { name: "Plans" }),
    });
    await expect(plansWords).toContainText("1 broken link");
    // The link into Archive is confirmed by the stand-in: nothing stays unchecked.
    await expect(plansWords).not.toContainText("not yet checked", {
      timeout: 20_000,
    });
    await expect(atlas.locator("path.edge.x")).not.toHaveCount(0);
    await checkInBothThemes(page, testInfo, ".atlas-view", "atlas-channels");

    // Into Plans: its folder and its note, as a grid.
    await acme.getByRole("button", { name: "Plans" }).focus();
    await page.keyboard.press("Enter");
    await expect(atlas.getByText("Rung 3 · folders")).toBeVisible();
    const inPlans = atlas.getByRole("region", { name: "Plans, as a list" });
    await expect(inPlans.getByRole("button", { name: "Ideas" })).toBeVisible();
    await expect(
      inPlans
        .getByRole("list", { name: "Notes here" })
        .getByRole("button", { name: "Home" }),
    ).toBeVisible();
    const lines = atlas.locator("path.edge");
    const before = await lines.count();
    await checkInBothThemes(page, testInfo, ".atlas-view", "atlas-folders");

    // Home saved with a link to Draft: a line to the Ideas folder appears while the atlas is open.
    const file = fileNamed(server.home, "Home.md");
    expect(file).not.toBeNull();
    fs.writeFileSync(
      file,
      "# Home\nRead [[Harbour]], then [[Nowhere]] and [[Old plan]]. See [[Draft]].\n",
    );
    await expect
      .poll(() => lines.count(), { timeout: 20_000 })
      .toBeGreaterThan(before);

    // Escape goes up a level; back in Plans, Home is pinned from the list and opened.
    await atlas.locator(".atlas-stage").focus();
    await page.keyboard.press("Escape");
    await expect(atlas.getByText("Rung 2 · channels")).toBeVisible();
    await page.keyboard.press("Backspace");
    await expect(atlas.getByText("Rung 3 · folders")).toBeVisible();
    await inPlans.getByRole("button", { name: "Home" }).focus();
    await page.keyboard.press("Enter");
    const pinned = atlas.getByRole("region", { name: "Links of Home" });
    await expect(pinned).toContainText("Harbour");
    await pinned.getByRole("button", { name: "Open Home" }).focus();
    await page.keyboard.press("Enter");
    await expect(atlas).toHaveCount(0);
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Home.md",
    );

    // Opened again, Escape closes it from the top.
    await page.keyboard.press("Control+g");
    await expect(atlas).toBeVisible();
    await expect(
      atlas.getByText("Rung 1 · workspaces and channels"),
    ).toBeVisible();
    await atlas.locator(".atlas-stage").focus();
    await page.keyboard.press("Escape");
    await expect(atlas).toHaveCount(0);
  });
});

test("without a signed-in user the atlas says to sign in; the made-up preview is refused by this build", async ({
  page,
}) => {
  await withChannelOnPage(page, { "Plan.md": "# Plan\n" }, async () => {
    await expect(treeItem(page, "Plan.md")).toBeVisible();
    const atlasButton = page.getByRole("button", {
      name: "Open the knowledge atlas",
    });
    await atlasButton.click();
    const atlas = page.getByRole("dialog", { name: "Knowledge atlas" });
    await expect(atlas).toContainText("Sign in to see your atlas.");
    await atlas.getByRole("button", { name: "Close" }).click();
    await expect(atlas).toHaveCount(0);
    await expect(atlasButton).toBeFocused();

    await page.evaluate(() => localStorage.setItem("atlas.madeUp", "on"));
    await atlasButton.click();
    await expect(atlas.getByRole("alert")).toHaveText(
      "The atlas preview is not in this build",
    );
    await page.keyboard.press("Escape");
    await expect(atlas).toHaveCount(0);
  });
});

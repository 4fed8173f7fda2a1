// Page boot against a real `tavlen --serve`, each test with a fresh home: the last channel is
// reopened with its tree when it belongs to a workspace (a channel of a local workspace counts),
// again after a reload; a plain channel opened last is not; tabs open, switch and close; and an
// outside change reaches the tree without a reload.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { localChannel } from "./channelOnPage.mjs";

const open = (page, server) =>
  page.goto(`${server.base}?token=${server.token}`);
const treeItem = (page, p) =>
  page.locator(`.sidebar-tree-wrap [role="treeitem"][data-path="${p}"]`);

test.describe("boot", () => {
  // A server of each test's own, so that the last channel of one test is not the next one's.
  let server;
  test.afterEach(async () => server?.stop());

  test("reopens a local workspace's channel opened last, with its tree, and again after a reload", async ({
    page,
    consoleLines,
  }) => {
    server = await startServe();
    const folder = await localChannel(server, {
      "Plan.md": "# Plan\n",
      "Ideas/First.md": "one",
    });
    await server.ok("open_vault", { path: folder });
    // A slow answer for the last channel shows the booting state first.
    let release;
    const held = new Promise((done) => (release = done));
    await page.route("**/ipc/get_last_vault", async (route) => {
      await held;
      await route.continue();
    });
    await open(page, server);
    await expect(page.locator(".booting")).toHaveText("Loading…");
    release();
    await expect(treeItem(page, "Plan.md")).toBeVisible();
    await expect(treeItem(page, "Ideas")).toBeVisible();
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toHaveText("Notes");
    await expect(page.locator(".empty-state")).toHaveText(
      "Select a note, or press Ctrl+N to create one.",
    );
    // It stands in the middle of the editor's region, not pressed into its top corner.
    const [hint, region] = await Promise.all(
      [".empty-state", ".editor-wrap"].map((s) =>
        page.locator(s).boundingBox(),
      ),
    );
    expect(
      Math.abs(hint.x + hint.width / 2 - (region.x + region.width / 2)),
    ).toBeLessThan(2);
    expect(
      Math.abs(hint.y + hint.height / 2 - (region.y + region.height / 2)),
    ).toBeLessThan(2);
    await page.unroute("**/ipc/get_last_vault");

    // The serve door keeps the token in the page's memory only, so a reload comes with it again.
    await open(page, server);
    await expect(treeItem(page, "Plan.md")).toBeVisible();
    expect((await server.ok("get_last_vault")).path).toBe(folder);
    expect(consoleLines.filter((l) => l.type === "pageerror")).toEqual([]);
  });

  test("the reopened channel's first rows are drawn at the sidebar's width, and the notes after an update open over them after", async ({
    page,
  }) => {
    server = await startServe();
    const folder = await localChannel(server, { "Plan.md": "# Plan\n" });
    await server.ok("open_vault", { path: folder });
    // A profile from before the renaming, whose note shows at the start; and, on every frame
    // until the rows show, the rows' width and the page's open dialogs.
    await page.addInitScript(() => {
      localStorage.setItem("context.lastRanVersion", "0.2.4");
      localStorage.removeItem("context.whatsNew.0.3.0");
      const look = () => {
        const row = document.querySelector('[role="treeitem"]');
        if (row === null) return requestAnimationFrame(look);
        window.__firstRows = {
          row: row.getBoundingClientRect().width,
          region: document.querySelector(".file-tree").getBoundingClientRect()
            .width,
          dialogs: document.querySelectorAll("dialog[open]").length,
        };
      };
      requestAnimationFrame(look);
    });
    await open(page, server);
    await expect(
      page.getByRole("dialog", { name: "What's new" }),
    ).toBeVisible();
    const first = await page.evaluate(() => window.__firstRows);
    expect(first.dialogs).toBe(0);
    expect(Math.abs(first.row - first.region)).toBeLessThan(1);
    await expect(page.getByRole("button", { name: "Got it" })).toBeFocused();
  });

  test("forgets a plain channel opened last and shows the layout without a channel", async ({
    page,
  }) => {
    server = await startServe();
    const folder = path.join(server.home, "Plain");
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(folder, "a.md"), "a");
    await server.ok("open_vault", { path: folder });
    await open(page, server);
    await expect(page.locator(".app-shell .channel-picker")).toBeAttached();
    await expect(page.locator(".sidebar-tree-wrap")).toHaveCount(0);
    await expect.poll(async () => server.ok("get_last_vault")).toBeNull();
  });

  test("keeps a synced channel opened last for after sign-in: the host's session gate holds it closed", async ({
    page,
  }) => {
    server = await startServe();
    const folder = path.join(server.home, "Synced");
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(folder, "a.md"), "a");
    const opened = await server.ok("open_vault", { path: folder });
    const record = {
      organizationId: "o1",
      serverVaultId: "v1",
      accountUserId: "u1",
      server: "http://127.0.0.1:9",
    };
    await server.ok("set_vault_config", {
      content: JSON.stringify(record),
      expectedEpoch: opened.epoch,
    });
    await open(page, server);
    await expect(page.locator(".app-shell .channel-picker")).toBeAttached({
      timeout: 15_000,
    });
    await expect(page.locator(".sidebar-tree-wrap")).toHaveCount(0);
    expect((await server.ok("get_last_vault")).path).toBe(folder);
  });

  test("with no last channel the page shows the layout without a channel", async ({
    page,
  }) => {
    server = await startServe();
    await open(page, server);
    await expect(page.locator(".app-shell .channel-picker")).toBeAttached();
    await expect(page.locator(".booting")).toHaveCount(0);
  });

  test("the layout without a channel has the workspace rail, whose Add tile opens its menu and the join page from the keyboard", async ({
    page,
  }) => {
    server = await startServe();
    await open(page, server);
    const add = page
      .getByRole("navigation", { name: "Workspaces" })
      .getByRole("button", { name: "Add a channel or a workspace" });
    await expect(
      page.getByRole("button", { name: "Use on this computer" }),
    ).toBeVisible();
    await page.keyboard.press("Tab");
    await expect(add).toBeFocused();
    await page.keyboard.press("Enter");
    const menu = page.getByRole("menu");
    await expect(
      menu.getByRole("menuitem", { name: "Join with an invitation" }),
    ).toBeFocused();
    // Signed out there is nothing above it, so the menu opens on its first item, not on a line.
    expect(
      await menu.evaluate((m) => m.firstElementChild.getAttribute("role")),
    ).toBe("menuitem");
    // Its page takes the keys at its field, and Escape gives them back to the tile.
    await page.keyboard.press("Enter");
    const join = page.getByRole("dialog", { name: "Join with an invitation" });
    await expect(join.getByRole("textbox")).toBeFocused();
    await page.keyboard.press("Escape");
    await expect(join).toHaveCount(0);
    await expect(add).toBeFocused();
  });

  test("the form of a workspace kept here, cancelled, gives the keys back to the button that opened it", async ({
    page,
  }) => {
    server = await startServe();
    await open(page, server);
    const useHere = page.getByRole("button", { name: "Use on this computer" });
    await useHere.focus();
    await page.keyboard.press("Enter");
    await expect(page.getByLabel("Workspace name")).toBeFocused();
    await page.getByRole("button", { name: "Cancel" }).focus();
    await page.keyboard.press("Enter");
    await expect(useHere).toBeFocused();
  });

  test("opens, switches and closes tabs, and shows an outside change in the tree", async ({
    page,
  }) => {
    server = await startServe();
    const folder = await localChannel(server, {
      "a.md": "# A\n",
      "b.md": "# B\n",
      "c.md": "# C\n",
    });
    await server.ok("open_vault", { path: folder });
    await open(page, server);
    const tabs = page.locator(".tab-strip [role=tab]");
    const selected = page.locator(
      '.tab-strip [role=tab][aria-selected="true"]',
    );
    for (const name of ["a.md", "b.md", "c.md"])
      await treeItem(page, name).click();
    await expect(tabs).toHaveText(["a", "b", "c"]);
    await expect(selected).toHaveText("c");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "c.md",
    );

    await page.keyboard.press("Control+Tab");
    await expect(selected).toHaveText("a");
    await page.keyboard.press("Control+Shift+Tab");
    await expect(selected).toHaveText("c");
    await page.keyboard.press("Control+Shift+Tab");
    await expect(selected).toHaveText("b");
    // Closing the open tab opens the one now at its place.
    await page.keyboard.press("Control+w");
    await expect(tabs).toHaveText(["a", "c"]);
    await expect(selected).toHaveText("c");
    await page.locator('.tab[data-path="a.md"] .tab-close').click();
    await expect(tabs).toHaveText(["c"]);
    await page.keyboard.press("Control+w");
    await expect(tabs).toHaveCount(0);
    await expect(page.locator(".empty-state")).toBeVisible();

    fs.writeFileSync(path.join(folder, "Outside.md"), "# From outside\n");
    await expect(treeItem(page, "Outside.md")).toBeVisible();
    fs.rmSync(path.join(folder, "b.md"));
    await expect(treeItem(page, "b.md")).toHaveCount(0);
  });
});

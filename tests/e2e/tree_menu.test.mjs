// The file tree's node menu on the real page over a real `tavlen --serve`: a `.base` file opens its
// Base page by click and by Enter; "Export…", reached from the keyboard alone, copies the note to
// the place the save dialog answers and says so, and a folder's "Export…" copies it where the
// folder dialog points (the tests answer the dialog calls themselves, so the chooser the page
// draws for the serve door's dialogs never opens); "Share…" of a note of a channel downloaded from
// the stand-in opens the share dialog, which shares the note with a teammate and revokes it again.
// Each changed region passes axe.
import fs from "node:fs";
import path from "node:path";
import { checkInBothThemes, expect, test } from "./fixtures.mjs";
import { treeItem, withChannelOnPage } from "./channelOnPage.mjs";
import { channelFolderOf } from "./filesOnDisk.mjs";
import {
  downloadFromPicker,
  signInOnPage,
  withPlansNote,
} from "./signInPage.mjs";

const BOARD = `views:
  - type: table
    name: Everything
    order: [file.name]
  - type: list
    name: Short
`;

/** Answers the page's save dialog with `dest`, keeping the names it was asked to suggest. */
async function answerSaveDialog(page, dest) {
  const asked = [];
  await page.route(/\/ipc\/save_file$/, async (route) => {
    asked.push(JSON.parse(route.request().postData() ?? "{}").defaultName);
    await route.fulfill({
      status: 200,
      contentType: "application/json",
      body: JSON.stringify(dest),
    });
  });
  return asked;
}

/** From the focused tree, opens the focused row's menu with Shift+F10 and moves to `name` with the arrows. */
async function reachWithKeys(page, name) {
  await page.keyboard.press("Shift+F10");
  const menu = page.getByRole("menu");
  await expect(menu).toBeVisible();
  for (let i = 0; i < 20; i++) {
    const at = await page.evaluate(
      () => document.activeElement?.textContent ?? "",
    );
    if (at.startsWith(name)) return menu;
    await page.keyboard.press("ArrowDown");
  }
  throw new Error(`the keyboard never reached ${name}`);
}

/** Tabs from the header's last tool into the tree, whose first row takes the tree's focus. */
async function tabIntoTree(page) {
  await page.getByRole("button", { name: "Select items" }).focus();
  await page.keyboard.press("Tab");
  await expect
    .poll(() =>
      page.evaluate(() =>
        document.activeElement
          ?.closest('[role="tree"]')
          ?.getAttribute("aria-label"),
      ),
    )
    .toBe("Files");
}

test("a .base file opens its page by click and by Enter", async ({
  page,
}, testInfo) => {
  await withChannelOnPage(
    page,
    { "Boards/Board.base": BOARD, "Plan.md": "# Plan\n", "Zed.md": "# Zed\n" },
    async () => {
      const title = page.locator(".cm-base-page-title");
      await treeItem(page, "Boards").click();
      await treeItem(page, "Boards/Board.base").click();
      await expect(title).toHaveText("Board");
      await expect(
        page.getByRole("tab", { name: "Everything" }),
      ).toHaveAttribute("aria-selected", "true");
      await expect(
        page.locator(".cm-base-page-body .cm-base-table"),
      ).toContainText("Zed");
      await checkInBothThemes(page, testInfo, ".cm-base-page", "base-page");

      await treeItem(page, "Plan.md").click();
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Plan.md",
      );
      await expect(title).toHaveCount(0);
      // The tree's focus comes back to the row last clicked, Plan.md; the Base is the row above it.
      await tabIntoTree(page);
      await page.keyboard.press("ArrowUp");
      await expect(page.locator(".tree-row.is-focused")).toHaveAttribute(
        "data-path",
        "Boards/Board.base",
      );
      await page.keyboard.press("Enter");
      await expect(title).toHaveText("Board");
    },
  );
});

test("Export… from the keyboard copies the note where the save dialog points", async ({
  page,
}, testInfo) => {
  await withChannelOnPage(
    page,
    { "Plan.md": "# Plan\n\nShip it.\n" },
    async (folder, server) => {
      const dest = path.join(server.home, "Exported", "Plan copy.md");
      const asked = await answerSaveDialog(page, dest);
      await tabIntoTree(page);
      await expect(page.locator(".tree-row.is-focused")).toHaveAttribute(
        "data-path",
        "Plan.md",
      );
      const menu = await reachWithKeys(page, "Export…");
      await checkInBothThemes(page, testInfo, ".file-tree", "tree");
      await checkInBothThemes(page, testInfo, ".tree-menu", "tree-menu");
      await page.keyboard.press("Enter");
      await expect(menu).toBeHidden();
      await expect(
        page.getByRole("status").filter({ hasText: "Exported Plan.md" }),
      ).toBeVisible();
      expect(asked).toEqual(["Plan.md"]);
      expect(fs.readFileSync(dest, "utf8")).toBe("# Plan\n\nShip it.\n");
      expect(fs.readFileSync(path.join(folder, "Plan.md"), "utf8")).toBe(
        "# Plan\n\nShip it.\n",
      );
    },
  );
});

test("Export… of a folder copies it into the folder the folder dialog points to", async ({
  page,
}) => {
  await withChannelOnPage(
    page,
    { "Trips/Oslo.md": "# Oslo\n", "Trips/Maps/route.txt": "north\n" },
    async (folder, server) => {
      const dest = path.join(server.home, "Backups");
      await page.route(/\/ipc\/pick_folder$/, (route) =>
        route.fulfill({
          status: 200,
          contentType: "application/json",
          body: JSON.stringify(dest),
        }),
      );
      await treeItem(page, "Trips").click({ button: "right" });
      await page.getByRole("menuitem", { name: "Export…" }).click();
      await expect(
        page.getByRole("status").filter({ hasText: "Exported Trips" }),
      ).toBeVisible();
      expect(fs.readFileSync(path.join(dest, "Trips", "Oslo.md"), "utf8")).toBe(
        "# Oslo\n",
      );
      expect(
        fs.readFileSync(path.join(dest, "Trips", "Maps", "route.txt"), "utf8"),
      ).toBe("north\n");
    },
  );
});

test("a failed export says so and writes nothing", async ({ page }) => {
  await withChannelOnPage(page, { "Plan.md": "# Plan\n" }, async (folder) => {
    // Inside the exported item itself: the host refuses.
    await answerSaveDialog(page, path.join(folder, "Plan.md", "copy.md"));
    await treeItem(page, "Plan.md").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Export…" }).click();
    await expect(
      page.getByRole("alert").filter({ hasText: "Export failed" }),
    ).toBeVisible();
    expect(fs.readFileSync(path.join(folder, "Plan.md"), "utf8")).toBe(
      "# Plan\n",
    );
  });
});

test("Share… of a synced note opens the share dialog, which shares and revokes", async ({
  page,
}, testInfo) => {
  test.slow();
  await withPlansNote(async ({ standin, org, server, docId }) => {
    const bo = standin.state.addUser({ email: "bo@example.com", name: "Bo" });
    org.members.set(bo.id, "member");
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    await expect(page.locator(".sidebar-header .sync-chip")).toHaveText(
      "In sync",
      { timeout: 30_000 },
    );
    await expect(treeItem(page, "Plan.md")).toBeVisible();

    await tabIntoTree(page);
    await reachWithKeys(page, "Share…");
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Share Plan (file)" });
    await expect(dialog).toBeVisible();
    await expect(dialog).toContainText("Not shared with anyone yet.");
    await checkInBothThemes(page, testInfo, ".share-dialog", "share-dialog");

    await dialog.getByLabel("Member").selectOption({ label: "Bo" });
    await dialog.getByLabel("Permission").selectOption("edit");
    await dialog.getByRole("button", { name: "Share", exact: true }).click();
    const row = dialog.locator(".share-dialog-people li");
    await expect(row).toHaveText(/Bo\s*Can edit/);
    const made = [...standin.state.shares.values()];
    expect(made).toMatchObject([
      {
        resourceType: "file",
        resourceId: docId,
        principalType: "user",
        principalId: bo.id,
        permission: "edit",
      },
    ]);

    await dialog.getByRole("button", { name: "Revoke Bo" }).click();
    await expect(dialog).toContainText("Not shared with anyone yet.");
    expect(standin.state.shares.size).toBe(0);
    await page.keyboard.press("Escape");
    await expect(dialog).toBeHidden();
  });
});

test("a synced note deleted while the server is out of reach says so in words, keeps the note, and deletes it on a retry once back", async ({
  page,
}) => {
  test.slow();
  await withPlansNote(async ({ standin, server, docId }) => {
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    await expect(page.locator(".sidebar-header .sync-chip")).toHaveText(
      "In sync",
      { timeout: 30_000 },
    );
    const file = path.join(
      channelFolderOf(server.home, standin.state.notes.get(docId).vaultId),
      "Plan.md",
    );
    const toStandin = (url) => url.origin === standin.url;
    const refuse = (route) => route.abort("internetdisconnected");
    await page.route(toStandin, refuse);

    await tabIntoTree(page);
    await reachWithKeys(page, "Delete…");
    await page.keyboard.press("Enter");
    const confirm = page.getByRole("dialog", {
      name: 'Delete "Plan" for everyone?',
    });
    const remove = confirm.getByRole("button", { name: "Delete", exact: true });
    await remove.focus();
    await page.keyboard.press("Enter");
    await expect(confirm.getByRole("alert")).toHaveText(
      "Couldn't delete it: you are offline, so nothing was deleted. Try again when you are back online.",
    );
    expect(fs.existsSync(file)).toBe(true);
    expect(standin.state.notes.has(docId)).toBe(true);

    // Back online, the same dialog deletes it.
    await page.unroute(toStandin, refuse);
    await remove.focus();
    await page.keyboard.press("Enter");
    await expect(confirm).toHaveCount(0);
    await expect(treeItem(page, "Plan.md")).toHaveCount(0);
    expect(fs.existsSync(file)).toBe(false);
    await expect.poll(() => standin.state.notes.has(docId)).toBe(false);
  });
});

test("a note with a long name keeps its row within the sidebar: the name ends in an ellipsis and its menu button opens the menu", async ({
  page,
}) => {
  const long =
    "A much longer note name than the sidebar has room for, and then some.md";
  await withChannelOnPage(
    page,
    { [long]: "x\n", "Short.md": "y\n" },
    async () => {
      const row = treeItem(page, long);
      await row.hover();
      const sidebar = await page.locator(".sidebar").boundingBox();
      const more = row.locator(".tree-more");
      const box = await more.boundingBox();
      expect(
        box.x + box.width,
        "the row's menu button is past the sidebar's edge",
      ).toBeLessThanOrEqual(sidebar.x + sidebar.width);
      const label = row.locator(".tree-label");
      expect(
        await label.evaluate((l) => l.scrollWidth > l.clientWidth),
        "the long name is not cut short",
      ).toBe(true);
      await more.click();
      await expect(page.getByRole("menu")).toBeVisible();
    },
  );
});

test("F2 renames a note from the keyboard, on disk too, and its row keeps the focus under the new name", async ({
  page,
}) => {
  await withChannelOnPage(
    page,
    { "Apples.md": "a\n", "Pears.md": "p\n", "Plums.md": "q\n" },
    async (folder) => {
      await tabIntoTree(page);
      await page.keyboard.press("ArrowDown");
      await expect(page.locator(".tree-row.is-focused")).toHaveAttribute(
        "data-path",
        "Pears.md",
      );
      // One ring, inside the row: the page-wide focus ring around the row would cross its neighbours.
      const rings = await treeItem(page, "Pears.md").evaluate((row) => [
        getComputedStyle(row).boxShadow,
        getComputedStyle(row.querySelector(".tree-row-inner")).boxShadow,
      ]);
      expect(rings[0]).toBe("none");
      expect(rings[1]).toContain("inset");
      await page.keyboard.press("F2");
      const field = page.getByRole("textbox", { name: "Rename Pears" });
      await expect(field).toBeFocused();
      await page.keyboard.type("Quinces");
      await page.keyboard.press("Enter");
      await expect(treeItem(page, "Quinces.md")).toBeVisible();
      expect(fs.existsSync(path.join(folder, "Quinces.md"))).toBe(true);
      expect(fs.existsSync(path.join(folder, "Pears.md"))).toBe(false);
      // The focus stays on the row it was on, now under its new name, not on the tree's first row.
      await expect(treeItem(page, "Quinces.md")).toBeFocused();
      await page.keyboard.press("ArrowUp");
      await expect(treeItem(page, "Plums.md")).toBeFocused();
    },
  );
});

test("a rename to a name the app leaves out says why and leaves the folder and the note where they were", async ({
  page,
}) => {
  await withChannelOnPage(
    page,
    { "Pears.md": "p\n", "Projects/Plan.md": "plan\n" },
    async (folder) => {
      await tabIntoTree(page);
      const toast = page.locator(".toast").last();
      for (const [row, label, typed] of [
        ["Projects", "Rename Projects", "build"],
        ["Pears.md", "Rename Pears", ".Pears"],
      ]) {
        await treeItem(page, row).focus();
        await page.keyboard.press("F2");
        await expect(page.getByRole("textbox", { name: label })).toBeFocused();
        await page.keyboard.press("Control+a");
        await page.keyboard.type(typed);
        await page.keyboard.press("Enter");
        const shown = row.endsWith(".md") ? `${typed}.md` : typed;
        await expect(toast).toContainText(
          `\u2068${shown}\u2069 has a name the app leaves alone (it begins with a dot, or tools keep a folder by that name, as node_modules or build), so it was not changed.`,
        );
        await expect(treeItem(page, row)).toBeVisible();
      }
      expect(
        fs
          .readdirSync(folder)
          .filter((f) => f !== ".context")
          .sort(),
      ).toEqual(["Pears.md", "Projects"]);
      expect(
        fs.readFileSync(path.join(folder, "Projects/Plan.md"), "utf8"),
      ).toBe("plan\n");
    },
  );
});

test("the menu's colours show their swatches in line, a colour tints the row, and Delete… asks with the page's own buttons", async ({
  page,
}, testInfo) => {
  await withChannelOnPage(
    page,
    { "Plan.md": "# Plan\n", "Other.md": "o\n" },
    async (folder) => {
      await tabIntoTree(page);
      await page.keyboard.press("ArrowDown");
      await expect(page.locator(".tree-row.is-focused")).toHaveAttribute(
        "data-path",
        "Plan.md",
      );
      const menu = await reachWithKeys(page, "Teal");
      const colours = menu.getByRole("menuitemradio");
      const looks = await colours.evaluateAll((items) =>
        items.map((item) => {
          const swatch = item.querySelector(".menu-swatch");
          return {
            name: item.querySelector(".menu-label").textContent,
            labelX: item.querySelector(".menu-label").getBoundingClientRect().x,
            swatch: swatch ? getComputedStyle(swatch).backgroundColor : null,
          };
        }),
      );
      expect(looks.map((l) => [l.name, l.swatch])).toEqual([
        ["Default color", "rgba(0, 0, 0, 0)"],
        ["Violet", "rgb(124, 92, 255)"],
        ["Blue", "rgb(47, 125, 225)"],
        ["Teal", "rgb(13, 148, 136)"],
        ["Green", "rgb(63, 157, 84)"],
        ["Amber", "rgb(217, 145, 20)"],
        ["Orange", "rgb(224, 112, 47)"],
        ["Rose", "rgb(217, 79, 119)"],
        ["Slate", "rgb(100, 116, 139)"],
      ]);
      expect(
        new Set(looks.map((l) => l.labelX)).size,
        "the ticked colour's name sits apart from the others",
      ).toBe(1);
      await checkInBothThemes(page, testInfo, ".tree-menu", "tree-colours");
      await page.keyboard.press("Enter");
      await expect(menu).toBeHidden();
      await expect(treeItem(page, "Plan.md").locator(".tree-glyph")).toHaveCSS(
        "color",
        "rgb(13, 148, 136)",
      );

      await treeItem(page, "Plan.md").focus();
      await reachWithKeys(page, "Delete…");
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", {
        name: 'Delete "Plan" for everyone?',
      });
      await expect(dialog).toBeVisible();
      const buttons = await dialog.getByRole("button").evaluateAll((all) =>
        all.map((b) => {
          const s = getComputedStyle(b);
          return {
            name: b.textContent,
            radius: parseFloat(s.borderTopLeftRadius),
            padding: parseFloat(s.paddingLeft),
            font: s.fontFamily,
          };
        }),
      );
      const pageFont = await page.evaluate(
        () => getComputedStyle(document.body).fontFamily,
      );
      for (const b of buttons) {
        expect(
          b.radius,
          `${b.name} is the browser's square button`,
        ).toBeGreaterThan(0);
        expect(
          b.padding,
          `${b.name} has the browser's tight padding`,
        ).toBeGreaterThanOrEqual(10);
        expect(b.font, `${b.name} is not in the page's type`).toBe(pageFont);
      }
      await checkInBothThemes(page, testInfo, ".confirm-dialog", "tree-delete");
      await expect(
        dialog.getByRole("button", { name: "Cancel" }),
      ).toBeFocused();
      await dialog.getByRole("button", { name: "Delete", exact: true }).click();
      await expect(dialog).toBeHidden();
      await expect(treeItem(page, "Plan.md")).toHaveCount(0);
      expect(fs.existsSync(path.join(folder, "Plan.md"))).toBe(false);
    },
  );
});

test("a note deleted from the tree by the keyboard leaves the keyboard on the row that takes its place", async ({
  page,
}) => {
  await withChannelOnPage(
    page,
    { "Apples.md": "a\n", "Pears.md": "p\n", "Plums.md": "q\n" },
    async (folder) => {
      const remove = async (p) => {
        await treeItem(page, p).focus();
        await page.keyboard.press("Shift+F10");
        await page.getByRole("menuitem", { name: "Delete…" }).focus();
        await page.keyboard.press("Enter");
        const confirm = page.getByRole("dialog", { name: /^Delete "/ });
        await confirm
          .getByRole("button", { name: "Delete", exact: true })
          .focus();
        await page.keyboard.press("Enter");
        await expect(confirm).toHaveCount(0);
        await expect(treeItem(page, p)).toHaveCount(0);
        expect(fs.existsSync(path.join(folder, p))).toBe(false);
      };
      await tabIntoTree(page);
      // A row in the middle hands the keyboard to the row below it, the last row to the one above.
      await remove("Pears.md");
      await expect(treeItem(page, "Plums.md")).toBeFocused();
      await remove("Plums.md");
      await expect(treeItem(page, "Apples.md")).toBeFocused();
      const trash = path.join(folder, ".context", "trash");
      expect(
        fs
          .readdirSync(trash, { recursive: true })
          .map(String)
          .map((p) => path.basename(p))
          .filter((p) => p.endsWith(".md"))
          .sort(),
      ).toEqual(["Pears.md", "Plums.md"]);
    },
  );
});

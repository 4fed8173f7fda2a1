// Walking the page with the keyboard alone, on the shipped page over a real host: a modal keeps
// Tab among its own controls, a rename into a new folder keeps the row focused, focus rings show
// whole and beside what they mark, a button says which channel it opens, and a pressed tile's
// tooltip goes.
import fs from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures.mjs";
import {
  notesAndIdeas,
  showChannel,
  treeItem,
  withChannelOnPage,
  withNoteOnPage,
} from "./channelOnPage.mjs";
import { startServe } from "../host/support.mjs";

const focusInside = (dialog) =>
  dialog.evaluate((box) => box.contains(document.activeElement));

test("Tab and Shift+Tab go round the delete dialog's buttons, and the note behind it is left alone", async ({
  page,
}) => {
  const notes = { "Alpha.md": "# Alpha\n", "Beta.md": "beta\n" };
  await withNoteOnPage(page, notes, "Alpha.md", async (folder) => {
    const row = treeItem(page, "Beta.md");
    await row.focus();
    await page.keyboard.press("Delete");
    const dialog = page.getByRole("dialog", { name: /Delete "Beta"/ });
    const cancel = dialog.getByRole("button", { name: "Cancel" });
    const remove = dialog.getByRole("button", { name: "Delete", exact: true });
    await expect(cancel).toBeFocused();
    for (const [key, at] of [
      ["Tab", remove],
      ["Tab", cancel],
      ["Tab", remove],
      ["Shift+Tab", cancel],
      ["Shift+Tab", remove],
      ["Control+Tab", cancel],
    ]) {
      await page.keyboard.press(key);
      await expect(at, `after ${key}`).toBeFocused();
    }
    expect(await focusInside(dialog)).toBe(true);
    await page.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
    await expect(row).toBeFocused();
    expect(fs.readFileSync(path.join(folder, "Alpha.md"), "utf8")).toBe("# Alpha\n");
    expect(fs.existsSync(path.join(folder, "Beta.md"))).toBe(true);

    // The search dialog holds only its field: Tab stays there.
    await page.keyboard.press("Control+f");
    const search = page.getByRole("dialog", { name: "Search notes" });
    const field = search.getByRole("textbox", { name: "Search notes" });
    await expect(field).toBeFocused();
    await page.keyboard.press("Tab");
    await page.keyboard.press("Shift+Tab");
    await expect(field).toBeFocused();
  });
});

test("renaming a row into a new folder opens the folder and keeps the keyboard on the row", async ({
  page,
}) => {
  const notes = {
    "Daily.md": "day\n",
    "Todo.md": "todo\n",
    "Reference/Card.md": "card\n",
  };
  await withChannelOnPage(page, notes, async (folder) => {
    for (const [from, typed, to] of [
      ["Todo.md", "Tasks/Todo list", "Tasks/Todo list.md"],
      ["Reference", "Later/Beta", "Later/Beta"],
    ]) {
      const row = treeItem(page, from);
      await row.focus();
      await page.keyboard.press("F2");
      const field = page.locator(".sidebar-tree-wrap input");
      await expect(field).toBeFocused();
      await field.fill(typed);
      await page.keyboard.press("Enter");
      await expect.poll(() => fs.existsSync(path.join(folder, to))).toBe(true);
      const parent = to.split("/")[0];
      await expect(treeItem(page, parent)).toHaveAttribute("aria-expanded", "true");
      await expect(treeItem(page, to), `${from} → ${typed}`).toBeFocused();
    }
    // Only a folder's row says whether it is open: a note's row is neither.
    await expect(treeItem(page, "Daily.md")).not.toHaveAttribute("aria-expanded");
    await expect(treeItem(page, "Later")).toHaveAttribute("aria-expanded", "true");
  });
});

test("a rename into a new folder whose listing then fails is not reported as a failed rename", async ({
  page,
}) => {
  await withChannelOnPage(page, { "Daily.md": "day\n", "Todo.md": "todo\n" }, async (folder) => {
    // The new folder's listing fails once the rename has moved the note: the rename itself is done.
    await page.route(/\/ipc\/list_children$/, (route) =>
      (route.request().postData() ?? "").includes("Tasks")
        ? route.fulfill({ status: 500, contentType: "text/plain", body: "the folder could not be read" })
        : route.fallback(),
    );
    await treeItem(page, "Todo.md").focus();
    await page.keyboard.press("F2");
    const field = page.locator(".sidebar-tree-wrap input");
    await expect(field).toBeFocused();
    await field.fill("Tasks/Todo list");
    await page.keyboard.press("Enter");
    await expect.poll(() => fs.existsSync(path.join(folder, "Tasks/Todo list.md"))).toBe(true);
    await expect(field).toHaveCount(0);
    // Whatever the tree can show of it, nobody is told the rename failed.
    await page.waitForTimeout(500);
    await expect(page.getByText("Couldn't rename it")).toHaveCount(0);
    expect(fs.existsSync(path.join(folder, "Todo.md"))).toBe(false);
  });
});

/**
 * The box its focus ring covers: the element's box grown by its outline and by its outer shadows
 * (the page draws its rings as shadows), or the box itself for a ring drawn inside it.
 */
const ringOf = (locator) =>
  locator.evaluate((el) => {
    const style = getComputedStyle(el);
    let grow =
      style.outlineStyle === "none"
        ? 0
        : Math.max(0, parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset));
    const shadows =
      style.boxShadow === "none" ? [] : style.boxShadow.replace(/rgba?\([^)]*\)/g, "").split(",");
    for (const shadow of shadows) {
      if (shadow.includes("inset")) continue;
      const [x = 0, y = 0, blur = 0, spread = 0] = shadow.trim().split(/\s+/).map(parseFloat);
      grow = Math.max(grow, spread + blur + Math.max(Math.abs(x), Math.abs(y)));
    }
    const box = el.getBoundingClientRect();
    return {
      ring: style.outlineStyle !== "none" || shadows.length > 0,
      left: box.left - grow,
      right: box.right + grow,
      top: box.top - grow,
      bottom: box.bottom + grow,
    };
  });

const boxOf = (locator) =>
  locator.evaluate((el) => {
    const { left, right, top, bottom } = el.getBoundingClientRect();
    return { left, right, top, bottom };
  });

const within = (inner, outer) =>
  inner.left >= outer.left - 0.5 &&
  inner.right <= outer.right + 0.5 &&
  inner.top >= outer.top - 0.5 &&
  inner.bottom <= outer.bottom + 0.5;

/** Gives `locator` focus as the keyboard would, so that it matches :focus-visible. */
async function keyFocus(page, locator) {
  await page.keyboard.press("Shift");
  await locator.focus();
  expect(await locator.evaluate((el) => el.matches(":focus-visible"))).toBe(true);
}

test("focus rings show whole: the property type, a tag's remove button and the table's Add column", async ({
  page,
}) => {
  await page.addInitScript(() => localStorage.setItem("context.propertiesMode", "visible"));
  const note = "---\ntitle: Plan\ntags: [start]\n---\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n";
  await withNoteOnPage(page, { "Plan.md": note }, "Plan.md", async () => {
    const panel = page.getByRole("table", { name: "Note properties" });
    // The type picker is an unseen select over its icon: the icon's box shows the focus.
    await keyFocus(page, panel.getByRole("combobox", { name: "Type of title" }));
    const wrap = panel.locator(".prop-type-wrap").first();
    expect((await ringOf(wrap)).ring, "no ring round the focused type picker").toBe(true);

    // The tag's "×" rings itself only, not the end of the tag's text.
    const removeTag = panel.getByRole("button", { name: "Remove start" });
    await keyFocus(page, removeTag);
    const ring = await ringOf(removeTag);
    expect(ring.left, "the ring covers the tag's text").toBeGreaterThanOrEqual(
      (await boxOf(removeTag)).left - 0.5,
    );

    // The table's row scrolls sideways and clips what lies outside it.
    const addColumn = page.getByRole("button", { name: "Add column" });
    await keyFocus(page, addColumn);
    const clip = await boxOf(addColumn.locator("xpath=ancestor::*[contains(@class,'cm-md-table-row')][1]"));
    expect(within(await ringOf(addColumn), clip), "the row cuts the ring off").toBe(true);
  });
});

test("the tree's context menu fits a short window, its last item in view", async ({ page }) => {
  await page.setViewportSize({ width: 1000, height: 420 });
  await withChannelOnPage(page, { "Plan.md": "plan\n" }, async () => {
    await treeItem(page, "Plan.md").focus();
    await page.keyboard.press("Shift+F10");
    const menu = page.getByRole("menu");
    await expect(menu).toBeVisible();
    const box = await boxOf(menu);
    expect(box.top).toBeGreaterThanOrEqual(0);
    expect(box.bottom).toBeLessThanOrEqual(420);
    await page.keyboard.press("End");
    const last = menu.getByRole("menuitem").last();
    await expect(last).toBeFocused();
    expect(within(await boxOf(last), box)).toBe(true);
  });
});

test("the settings' channel rows name the channel each Open button opens", async ({ page }) => {
  const server = await startServe();
  try {
    await showChannel(page, server, await notesAndIdeas(server));
    await page.getByRole("button", { name: "Channel settings" }).focus();
    await page.keyboard.press("Enter");
    await page
      .getByRole("navigation", { name: "Settings pages" })
      .getByRole("link", { name: "Workspaces and channels", exact: true })
      .focus();
    await page.keyboard.press("Enter");
    const rows = page.getByRole("list", { name: "Channels of Team" });
    await expect(rows.getByRole("button", { name: "Open Ideas", exact: true })).toBeVisible();
    await expect(rows.getByRole("button", { name: "Open Notes", exact: true })).toBeVisible();
    await rows.getByRole("button", { name: "Open Ideas", exact: true }).click();
    await expect(page.locator(".sidebar-header .sidebar-channel-name")).toHaveText("Ideas");
  } finally {
    await server.stop();
  }
});

test("a channel tile opened by the keys takes its tooltip away", async ({ page }) => {
  const server = await startServe();
  try {
    await showChannel(page, server, await notesAndIdeas(server));
    const column = page.getByRole("navigation", { name: "Channels on this computer" });
    await column.getByRole("button", { name: "Notes" }).focus();
    await page.keyboard.press("ArrowDown");
    await expect(page.getByRole("tooltip")).toContainText("Ideas");
    await page.keyboard.press("Enter");
    await expect(page.locator(".sidebar-header .sidebar-channel-name")).toHaveText("Ideas");
    await expect(page.getByRole("tooltip")).toHaveCount(0);
  } finally {
    await server.stop();
  }
});

// A channel of a local workspace, with its notes, opened in the page through the serve door.
import fs from "node:fs";
import path from "node:path";
import { expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";

/** Writes `notes` into a new local workspace's channel; answers its folder. */
export async function localChannel(server, notes) {
  const parent = path.join(server.home, "Documents");
  fs.mkdirSync(parent, { recursive: true });
  const workspace = await server.ok("create_local_workspace", {
    parent,
    name: "Team",
    channel: "Notes",
  });
  const folder = workspace.channels[0].path;
  for (const [relative, text] of Object.entries(notes)) {
    fs.mkdirSync(path.dirname(path.join(folder, relative)), {
      recursive: true,
    });
    fs.writeFileSync(path.join(folder, relative), text);
  }
  return folder;
}

/** A local workspace of two channels, "Notes" holding Plan.md and an empty "Ideas"; answers the first's folder. */
export async function notesAndIdeas(server) {
  const notes = await localChannel(server, { "Plan.md": "# Plan\n" });
  await server.ok("add_local_channel", {
    workspace: path.dirname(notes),
    name: "Ideas",
  });
  return notes;
}

/** Opens the channel at `folder` and loads the page on it. */
export async function showChannel(page, server, folder) {
  await server.ok("open_vault", { path: folder });
  await page.goto(`${server.base}?token=${server.token}`);
  await expect(
    page.locator(".sidebar-header .sidebar-channel-name"),
  ).toHaveText(path.basename(folder));
}

/** `localChannel`, opened, with the page loaded on it. */
export async function channelOnPage(page, server, notes) {
  const folder = await localChannel(server, notes);
  await showChannel(page, server, folder);
  return folder;
}

/** Every file under `folder` but `.context`, relative, with its text. */
export function filesIn(folder) {
  return fs
    .readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => path.relative(folder, path.join(e.parentPath, e.name)))
    .filter((at) => !at.startsWith(".context"))
    .sort()
    .flatMap((at) => {
      // A host's write in flight (`.<id>.tmp`, renamed over its note) can go between the
      // listing and the read: the file is no longer there, so it is not listed.
      try {
        return [[at, fs.readFileSync(path.join(folder, at), "utf8")]];
      } catch (error) {
        if (error.code === "ENOENT") return [];
        throw error;
      }
    });
}

export const treeItem = (page, p) =>
  page.locator(`.sidebar-tree-wrap [role="treeitem"][data-path="${p}"]`);

/** Renames the tree's item at `p` to `name` with F2, typing the new name into its field. */
export async function renameInTree(page, p, name) {
  await treeItem(page, p).focus();
  await page.keyboard.press("F2");
  const field = page.locator(".sidebar-tree-wrap input");
  await expect(field).toBeFocused();
  await field.fill(name);
  await page.keyboard.press("Enter");
}

/** Opens the settings window from the page with Ctrl+Comma and goes to its page `name`. */
export async function openSettingsPage(page, name) {
  await page.getByRole("button", { name: "Search", exact: true }).focus();
  await page.keyboard.press("Control+Comma");
  await page
    .getByRole("navigation", { name: "Settings pages" })
    .getByRole("link", { name })
    .click();
}

/** Opens the context menu of `target` with a right click and chooses its item `name`. */
export async function chooseFromMenu(page, target, name) {
  await target.click({ button: "right" });
  await page.getByRole("menu").getByRole("menuitem", { name }).click();
}

/** Opens the note at `p` from the tree, unfolding its folders, and waits until the editor shows it. */
export async function openNote(page, p) {
  const parts = p.split("/");
  for (let i = 1; i < parts.length; i++) {
    const folder = treeItem(page, parts.slice(0, i).join("/"));
    await expect(folder).toBeVisible({ timeout: 30_000 });
    if ((await folder.getAttribute("aria-expanded")) !== "true")
      await folder.click();
  }
  await treeItem(page, p).click({ timeout: 30_000 });
  await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
    "data-path",
    p,
  );
  const editor = page.locator(".editor-column .cm-content").first();
  await expect(editor).toBeVisible();
  return editor;
}

/**
 * A fresh real host with `notes` in a channel on the page: `use` gets the channel's folder and the
 * host; the host is stopped in any case.
 */
export async function withChannelOnPage(page, notes, use) {
  const server = await startServe();
  try {
    await use(await channelOnPage(page, server, notes), server);
  } finally {
    await server.stop();
  }
}

/** `withChannelOnPage` with the note `open` opened: `use` gets the folder, the note's editor and the host. */
export async function withNoteOnPage(page, notes, open, use) {
  await withChannelOnPage(page, notes, async (folder, server) =>
    use(folder, await openNote(page, open), server),
  );
}

/**
 * Opens the search dialog with Ctrl+F and types `query` until `count` hits show (the index may
 * still be catching up); answers the dialog, its field and its hits.
 */
export async function searchUntil(page, query, count) {
  await page.keyboard.press("Control+f");
  const dialog = page.getByRole("dialog", { name: "Search notes" });
  const field = dialog.getByRole("textbox", { name: "Search notes" });
  const hits = dialog.locator(".search-hit");
  await expect(field).toBeFocused();
  await expect(async () => {
    await field.fill("");
    await field.fill(query);
    await expect(hits).toHaveCount(count, { timeout: 2000 });
  }).toPass({ timeout: 30_000 });
  return { dialog, field, hits };
}

/** From the tile `from` of the channel column `column`, moves down to `to` by the keys and opens it. */
export async function openTileByKeys(page, column, from, to) {
  await column.getByRole("button", { name: from }).focus();
  await page.keyboard.press("ArrowDown");
  await expect(column.getByRole("button", { name: to })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(
    page.locator(".sidebar-header .sidebar-channel-name"),
  ).toHaveText(to);
}

// A channel whose index file was damaged while it was closed opens on the page with its notes,
// and a notice that stays says the damaged file was kept aside and what could not be kept. Damage
// the open does not read is found by the first search that meets it, or by "Rebuild index…" on
// the Sync page, with the same notice, and the notes are found again.
import fs from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { test, expect } from "./fixtures.mjs";
import { damageAllButFirstLeaf } from "../host/indexDamage.mjs";
import { startServe } from "../host/support.mjs";
import {
  localChannel,
  openSettingsPage,
  searchUntil,
  showChannel,
  treeItem,
} from "./channelOnPage.mjs";

test("a damaged index is kept aside and the channel opens with its notes and a notice", async ({
  page,
}) => {
  const server = await startServe();
  try {
    const folder = await localChannel(server, {
      "Plan.md": "# Plan\nThe harbour lighthouse at noon.\n",
      "Ideas/Lamps.md": "A lighthouse lamp.\n",
    });
    const parent = path.join(server.home, "Documents");
    const second = await server.ok("create_local_workspace", {
      parent,
      name: "Other",
      channel: "Elsewhere",
    });
    const other = second.channels[0].path;

    // Indexed once, then closed: the last connection takes the log away.
    await server.ok("open_vault", { path: folder });
    const file = path.join(folder, ".context", "index.sqlite");
    await expect.poll(() => fs.existsSync(file)).toBe(true);
    await showChannel(page, server, other);
    // The page takes the host's events by then: a note written outside shows in its tree. An open
    // from outside before the page's event stream is up would go unseen by the page.
    fs.writeFileSync(path.join(other, "Seen.md"), "seen\n");
    await expect(treeItem(page, "Seen.md")).toBeVisible({ timeout: 30_000 });
    for (let i = 0; i < 100 && fs.existsSync(`${file}-wal`); i += 1)
      await sleep(100);
    fs.writeFileSync(file, Buffer.alloc(8192, 0x5a));

    await server.ok("open_vault", { path: folder });
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toHaveText(path.basename(folder));
    const notice = page.locator(".toast", {
      hasText: `The index of “${path.basename(folder)}” was damaged.`,
    });
    await expect(notice).toContainText(
      /kept aside as index\.sqlite\.damaged-\d+/,
    );
    await expect(notice).toContainText(
      "The editing history it held could not be kept",
    );
    // The page loaded afresh on the channel lists its notes and finds them.
    await showChannel(page, server, folder);
    await expect(treeItem(page, "Plan.md")).toBeVisible();
    await expect(treeItem(page, "Ideas")).toBeVisible();

    await page.keyboard.press("Control+f");
    const dialog = page.getByRole("dialog", { name: "Search notes" });
    const field = dialog.getByRole("textbox", { name: "Search notes" });
    await expect(async () => {
      await field.fill("");
      await field.fill("lighthouse");
      await expect(dialog.locator(".search-hit")).toHaveCount(2, {
        timeout: 2000,
      });
    }).toPass({ timeout: 30_000 });

    const kept = fs
      .readdirSync(path.join(folder, ".context"))
      .filter((n) => /^index\.sqlite\.damaged-\d+$/.test(n));
    expect(kept).toHaveLength(1);
    expect(
      fs
        .readFileSync(path.join(folder, ".context", kept[0]))
        .equals(Buffer.alloc(8192, 0x5a)),
    ).toBe(true);
  } finally {
    await server.stop();
  }
});

/**
 * A fresh host with a channel of notes whose search data is damaged past the first page while it
 * is closed, then opened again with the page on it; `use` gets the page's notice of the kept file.
 * The word searched for sorts last, so its entry lies on a damaged page.
 */
async function withSearchDamagedAfterOpen(page, use) {
  const server = await startServe();
  try {
    const notes = { "Plan.md": "# Plan\nThe zymurgy of the harbour.\n" };
    for (let i = 0; i < 40; i += 1) {
      const words = Array.from({ length: 60 }, (_, j) => `w${i}x${j}`);
      notes[`Log ${i}.md`] = `# Log ${i}\n${words.join(" ")}\n`;
    }
    notes["Ideas/Lamps.md"] = "A zymurgy lamp.\n";
    const folder = await localChannel(server, notes);
    const second = await server.ok("create_local_workspace", {
      parent: path.join(server.home, "Documents"),
      name: "Other",
      channel: "Elsewhere",
    });
    const other = second.channels[0].path;
    await server.ok("open_vault", { path: folder });
    await searchReady(server, "zymurgy", 2);
    const file = path.join(folder, ".context", "index.sqlite");
    await server.ok("open_vault", { path: other });
    for (let i = 0; i < 100 && fs.existsSync(`${file}-wal`); i += 1)
      await sleep(100);
    expect(fs.existsSync(`${file}-wal`)).toBe(false);
    damageAllButFirstLeaf(file, "notes_fts_data");

    await showChannel(page, server, folder);
    await expect(treeItem(page, "Ideas")).toBeVisible();
    const notice = page.locator(".toast", {
      hasText: `The index of “${path.basename(folder)}” was damaged.`,
    });
    await use(notice);
    await expect(notice).toContainText(
      /kept aside as index\.sqlite\.damaged-\d+/,
    );
    await searchUntil(page, "zymurgy", 2);
  } finally {
    await server.stop();
  }
}

/** Waits until the host's search for `query` finds `count` notes. */
async function searchReady(server, query, count) {
  await expect
    .poll(async () => (await server.ok("search_notes", { query })).length, {
      timeout: 20_000,
    })
    .toBe(count);
}

test("damage found by a search after the open is kept aside, with a notice, and the next search finds the notes", async ({
  page,
}) => {
  await withSearchDamagedAfterOpen(page, async (notice) => {
    await expect(notice).toHaveCount(0);
    // The first search meets the damage; the index is made again and a later one finds both.
    await searchUntil(page, "zymurgy", 2);
    await expect(notice).toBeVisible();
    await page.keyboard.press("Escape");
  });
});

test("Rebuild index on the Sync page finds damage no search met and keeps the file aside", async ({
  page,
}) => {
  await withSearchDamagedAfterOpen(page, async (notice) => {
    await openSettingsPage(page, "Sync");
    await page.getByRole("button", { name: "Rebuild index…" }).click();
    await page
      .getByRole("dialog", { name: "Rebuild the search index?" })
      .getByRole("button", { name: "Rebuild" })
      .click();
    await expect(
      page.getByRole("status").filter({ hasText: "Index rebuilt" }),
    ).toBeVisible({ timeout: 20_000 });
    await expect(notice).toBeVisible();
    await page.keyboard.press("Escape");
  });
});

// A channel whose index file was damaged while it was closed opens on the page with its notes,
// and a notice that stays says the damaged file was kept aside and what could not be kept.
import fs from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { test, expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { localChannel, showChannel, treeItem } from "./channelOnPage.mjs";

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

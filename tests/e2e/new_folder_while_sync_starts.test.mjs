// A folder made in the tree of a synced channel reopened by Ctrl+R, while the channel's sync is still
// starting, is registered once the start ends; a person who went on to type in the note meanwhile
// keeps the keyboard there, and the folder shows without its name field.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { treeItem } from "./channelOnPage.mjs";
import {
  NOTES,
  editorOf,
  reloadHomeAtStart,
  withHomeAndBeta,
} from "./reloadedSyncedNote.mjs";

test("a new folder made as a synced channel starts leaves the keyboard where the person typed next", ({
  page,
  consoleLines,
}) =>
  withHomeAndBeta({ page, consoleLines }, async ({ folder }) => {
    // The start reads the channel's folders from the server: held until the folder is made.
    let late = true;
    let asked;
    await reloadHomeAtStart(page, async () => {
      asked = page.waitForRequest(
        (r) =>
          r.method() === "GET" && new URL(r.url()).pathname === "/api/folders",
        { timeout: 60_000 },
      );
      await page.route(
        (url) => url.pathname === "/api/folders",
        async (route) => {
          while (late) await new Promise((done) => setTimeout(done, 50));
          await route.continue().catch(() => undefined);
        },
      );
    });
    await asked;
    await page.getByRole("button", { name: "New folder" }).click();
    await expect(treeItem(page, "New Folder")).toBeVisible({ timeout: 30_000 });
    const editor = editorOf(page);
    await editor.click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("abc ", { delay: 20 });
    const registered = page.waitForResponse(
      (r) =>
        r.request().method() === "POST" &&
        new URL(r.url()).pathname === "/api/folders",
      { timeout: 60_000 },
    );
    late = false;
    await registered;
    // Once registered the folder is shown as made (its row marked, or its name field open).
    await expect(
      page.locator(".tree-row.revealed, .tree-row input").first(),
    ).toBeVisible({ timeout: 30_000 });
    await page.keyboard.type("def ", { delay: 20 });
    await expect(editorOf(page)).toBeFocused();
    await expect(page.locator(".tree-row input")).toHaveCount(0);
    await expect
      .poll(() => fs.readFileSync(path.join(folder, "Home.md"), "utf8"), {
        timeout: 15_000,
      })
      .toBe(`abc def ${NOTES["Home.md"]}`);
    expect(fs.statSync(path.join(folder, "New Folder")).isDirectory()).toBe(
      true,
    );
  }));

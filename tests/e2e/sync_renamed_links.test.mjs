// A note renamed in a synced channel, or moved with its folder, keeps the links written against
// its old path: the server's registry lists the old path as a former path, both computers' indexes
// resolve the link through it, and the linking note's file is left as it was.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { adaAndBoInPlans, channelFolder, withTeam } from "./teamComputers.mjs";
import { chooseFromMenu, openNote, treeItem } from "./channelOnPage.mjs";

const LINKING =
  "See [[Alpha]] for the plan and [[Drafts/Gamma]] for the draft.\n";

/** The names the backlinks panel lists for the open note, once its toggle is open. */
async function backlinkNames(page) {
  const panel = page.getByRole("region", { name: "Backlinks" });
  const toggle = panel.getByRole("button", { name: /^Backlinks/ });
  await expect(toggle).toBeVisible();
  if ((await toggle.getAttribute("aria-expanded")) !== "true")
    await toggle.click();
  return async () =>
    (await panel.locator(".backlink-name").allTextContents()).sort();
}

/**
 * Waits until the tree on `page` has followed a move from `from` to `to`: the old row gone, the new
 * one shown. A row clicked while the rows above it still go or come moves between the press and
 * the release, and the click lands on no row.
 */
async function treeFollowed(page, from, to) {
  await expect(treeItem(page, from)).toHaveCount(0, { timeout: 30_000 });
  await expect(treeItem(page, to)).toBeVisible({ timeout: 30_000 });
}

/** Opens Beta.md and follows its link `link`: it must open the note at `to`. */
async function followOldLink(page, link, to) {
  await openNote(page, "Beta.md");
  await page.locator(".cm-wikilink", { hasText: link }).click();
  await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
    "data-path",
    to,
  );
}

test("a note renamed from its title or moved with its folder in a synced channel is still reached by the links to its old path, on both computers", async ({
  browser,
}) => {
  test.slow();
  await withTeam(browser, async (standin, join, hostOf) => {
    const { ada, bo, docIds } = adaAndBoInPlans(standin, {
      "Alpha.md": "The plan in full.\n",
      "Beta.md": LINKING,
      "Drafts/Gamma.md": "A first draft.\n",
    });
    const alpha = standin.state.notes.get(docIds["Alpha.md"]);
    const adaPage = await join(ada, "Plans", "Acme");
    const boPage = await join(bo, "Plans", "Acme");
    const [onA, onB] = [adaPage, boPage].map((p) =>
      channelFolder(hostOf(p).home, "Beta.md"),
    );
    for (const folder of [onA, onB])
      await expect
        .poll(() => fs.readFileSync(path.join(folder, "Beta.md"), "utf8"), {
          timeout: 30_000,
        })
        .toBe(LINKING);

    await openNote(adaPage, "Alpha.md");
    const title = adaPage.getByRole("textbox", { name: "Note name" });
    await title.fill("Omega");
    await title.press("Enter");
    await expect(adaPage.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Omega.md",
    );
    await treeFollowed(adaPage, "Alpha.md", "Omega.md");
    await expect
      .poll(() => alpha.former_paths, { timeout: 30_000 })
      .toEqual(["Alpha.md"]);
    expect(alpha.relPath).toBe("Omega.md");

    // On the computer that renamed it: the renamed note lists Beta as linking to it, and the link leads there.
    const adaNames = await backlinkNames(adaPage);
    await expect.poll(adaNames, { timeout: 30_000 }).toEqual(["Beta"]);
    await followOldLink(adaPage, "Alpha", "Omega.md");

    // On the other computer: the note arrives renamed, and Beta's link leads to it too.
    await expect
      .poll(() => fs.existsSync(path.join(onB, "Omega.md")), {
        timeout: 60_000,
      })
      .toBe(true);
    expect(fs.existsSync(path.join(onB, "Alpha.md"))).toBe(false);
    await treeFollowed(boPage, "Alpha.md", "Omega.md");
    await openNote(boPage, "Omega.md");
    const boNames = await backlinkNames(boPage);
    await expect.poll(boNames, { timeout: 30_000 }).toEqual(["Beta"]);
    await followOldLink(boPage, "Alpha", "Omega.md");
    await boPage.screenshot({
      path: test.info().outputPath("renamed-link-on-b.png"),
    });

    // Bo renames the folder from the tree: on Ada's computer the link to the note's old place in it
    // leads to the note in the renamed folder.
    await chooseFromMenu(boPage, treeItem(boPage, "Drafts"), "Rename");
    const field = boPage.getByRole("textbox", { name: "Rename Drafts" });
    await field.fill("Final");
    await field.press("Enter");
    await expect
      .poll(() => fs.existsSync(path.join(onA, "Final", "Gamma.md")), {
        timeout: 60_000,
      })
      .toBe(true);
    // The note is moved before its old folder goes: Drafts leaves Ada's tree a moment later.
    await expect
      .poll(() => fs.existsSync(path.join(onA, "Drafts")), { timeout: 30_000 })
      .toBe(false);
    await treeFollowed(adaPage, "Drafts", "Final");
    await openNote(adaPage, "Final/Gamma.md");
    await expect
      .poll(await backlinkNames(adaPage), { timeout: 30_000 })
      .toEqual(["Beta"]);
    await followOldLink(adaPage, "Drafts/Gamma", "Final/Gamma.md");

    // The links resolved through the former paths: Beta's file is as it was on both computers.
    for (const folder of [onA, onB]) {
      expect(fs.readFileSync(path.join(folder, "Beta.md"), "utf8")).toBe(
        LINKING,
      );
      expect(fs.readFileSync(path.join(folder, "Omega.md"), "utf8")).toBe(
        "The plan in full.\n",
      );
      expect(fs.existsSync(path.join(folder, "Alpha.md"))).toBe(false);
      expect(fs.existsSync(path.join(folder, "Drafts"))).toBe(false);
    }
  });
});

// The Sync page's "Reclaimable edit history" row over a real host: the edit history of the open
// note whose file was deleted on disk is kept by a reclaim (the editor still holds the note), so
// the row does not count it either, and it goes once what it counted is reclaimed.
import fs from "node:fs";
import path from "node:path";
import { historyRows, indexSql } from "./channelIndex.mjs";
import { expect, test } from "./fixtures.mjs";
import { openSettingsPage, withNoteOnPage } from "./channelOnPage.mjs";

test("the open note deleted on disk is neither counted as reclaimable nor reclaimed", async ({
  page,
}) => {
  await withNoteOnPage(
    page,
    { "Plan.md": "# Plan\n\nfirst\n", "Other.md": "# Other\n" },
    "Plan.md",
    async (folder) => {
      const file = path.join(folder, "Plan.md");
      const planId = indexSql(
        folder,
        "SELECT id FROM notes WHERE path = 'Plan.md';",
      );
      expect(planId).not.toBe("");
      await page.locator(".editor-column .cm-content").first().click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type(" typed");
      await expect
        .poll(() => fs.readFileSync(file, "utf8"), { timeout: 20_000 })
        .toContain("typed");
      await expect
        .poll(() => historyRows(folder, planId), { timeout: 20_000 })
        .toBeGreaterThan(0);

      fs.rmSync(file);
      await expect(page.locator(".note-removed-banner")).toBeVisible({
        timeout: 15_000,
      });
      await expect
        .poll(
          () =>
            indexSql(
              folder,
              "SELECT count(*) FROM notes WHERE path = 'Plan.md';",
            ),
          { timeout: 20_000 },
        )
        .toBe("0");
      // History no note has, put in the index behind the program's back.
      indexSql(
        folder,
        `INSERT INTO yjs_updates (doc_id, "update", created_at) VALUES ('gone-doc', x'0000', 0);`,
      );

      await openSettingsPage(page, "Sync");
      const leftover = page
        .locator(".sync-issue-list > li")
        .filter({ hasText: "Reclaimable edit history" });
      await expect(leftover).toContainText(
        "still holds edit history for 1 note it no longer has",
        { timeout: 20_000 },
      );
      await leftover
        .getByRole("button", { name: "Reclaim", exact: true })
        .click();
      await expect(
        page.getByRole("status").filter({ hasText: "from 1 orphan doc" }),
      ).toBeVisible({ timeout: 20_000 });
      expect(historyRows(folder, "gone-doc")).toBe(0);
      expect(historyRows(folder, planId)).toBeGreaterThan(0);
      await expect(leftover).toHaveCount(0, { timeout: 20_000 });
    },
  );
});

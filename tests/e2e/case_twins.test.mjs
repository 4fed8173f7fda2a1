// Two notes of a channel whose names differ only in letter case (Plan.md and plan.md): this
// computer keeps Plan.md in the channel folder and lists plan.md on the Sync page. On this disk,
// which tells the names apart, a file plan.md written here stays out of sync: Plan.md's edit
// reaches its own note, and neither note takes the other's text.
import fs from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures.mjs";
import { filesNamed } from "./filesOnDisk.mjs";
import {
  downloadFromPicker,
  signInOnPage,
  withPlansNote,
} from "./signInPage.mjs";

test("a case twin's file made here is not synced, and the kept note takes only its own file's edits", async ({
  page,
}) => {
  test.slow();
  await withPlansNote(async ({ standin, server, docId }) => {
    const vault = [...standin.state.vaults.values()].find(
      (v) => v.name === "Plans",
    );
    standin.docs.setText(docId, "# Upper\n");
    const twin = standin.state.addNote({
      vaultId: vault.id,
      relPath: "plan.md",
    });
    standin.docs.setText(twin.docId, "# Lower\n");
    const texts = () =>
      Object.fromEntries(
        standin.state
          .notesOf(vault.id)
          .map((n) => [n.relPath, standin.docs.text(n.docId)]),
      );

    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    await expect
      .poll(() => filesNamed(server.home, "Plan.md").length, {
        timeout: 30_000,
      })
      .toBe(1);
    const folder = path.dirname(filesNamed(server.home, "Plan.md")[0]);
    await expect
      .poll(() => fs.readFileSync(path.join(folder, "Plan.md"), "utf8"), {
        timeout: 30_000,
      })
      .toBe("# Upper\n");

    await page.getByRole("button", { name: "Search", exact: true }).focus();
    await page.keyboard.press("Control+Comma");
    const link = page
      .getByRole("navigation", { name: "Settings pages" })
      .getByRole("link", { name: "Sync" });
    await link.focus();
    await link.press("Enter");
    const row = page
      .locator(".sync-issue-list > li")
      .filter({ hasText: "plan.md" });
    await expect(row).toContainText(
      "Its name differs from Plan.md only in letter case or accents",
      { timeout: 60_000 },
    );
    await expect(row).not.toContainText("here is not synced");

    fs.writeFileSync(path.join(folder, "plan.md"), "# Lower, written here\n");
    fs.writeFileSync(path.join(folder, "Plan.md"), "# Upper, edited here\n");
    await expect
      .poll(() => texts()["Plan.md"], { timeout: 60_000 })
      .toBe("# Upper, edited here\n");
    await expect(row).toContainText(
      "Plan.md is the one on this computer. The file plan.md here is not synced.",
      {
        timeout: 60_000,
      },
    );
    expect(texts()).toEqual({
      "Plan.md": "# Upper, edited here\n",
      "plan.md": "# Lower\n",
    });
    expect(fs.readFileSync(path.join(folder, "plan.md"), "utf8")).toBe(
      "# Lower, written here\n",
    );
  });
});

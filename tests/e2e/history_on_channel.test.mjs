// The version history panel on the real page, signed in to the stand-in with its channel
// downloaded here: the panel lists the note's versions, hovering one shows it in place of the
// editor, and reverting puts its text back into the note on screen and on the server.
import { test, expect } from "./fixtures.mjs";
import {
  downloadFromPicker,
  signInOnPage,
  withPlansNote,
} from "./signInPage.mjs";

test("lists, previews and reverts a note of a downloaded channel", async ({
  page,
}) => {
  test.slow();
  await withPlansNote(async ({ standin, ada, server, docId }) => {
    // A first draft on the server, kept as a version by a listing, then the text of today.
    standin.docs.setText(docId, "first draft\n");
    const session = standin.signIn(ada.email);
    await fetch(`${standin.url}/api/notes/${docId}/versions`, {
      headers: { authorization: `Bearer ${session}` },
    });
    standin.docs.setText(docId, "final text\n");

    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    await page
      .locator('.sidebar-tree-wrap [role="treeitem"][data-path="Plan.md"]')
      .click({ timeout: 30_000 });
    const editor = page.locator(".editor-column .cm-content").first();
    await expect(editor).toContainText("final text");

    await page.getByRole("button", { name: "Version history" }).click();
    const panel = page.getByRole("dialog", { name: "Version history" });
    await expect(panel.locator(".history-note-title")).toHaveText("Plan");
    const rows = panel.locator(".history-row");
    await expect(rows).toHaveCount(3);
    await expect(rows.nth(0)).toContainText("What’s in the editor right now");
    await expect(rows.nth(1)).toContainText("Current");
    await expect(rows.nth(2)).toContainText("just now");
    await expect(rows.nth(2)).toContainText("Ada · Auto-saved · 12 B");

    await rows.nth(2).hover();
    await expect(
      page.locator(".version-preview-host .cm-content"),
    ).toContainText("first draft");
    await rows.nth(0).hover();
    await expect(page.locator(".version-preview")).toHaveCount(0);

    await rows.nth(2).getByRole("button", { name: "Revert" }).click();
    await expect(
      page
        .getByRole("status")
        .filter({ hasText: "Reverted to the version from just now" }),
    ).toBeVisible();
    await expect(editor).toContainText("first draft");
    await expect(editor).not.toContainText("final text");
    await expect.poll(() => standin.docs.text(docId)).toBe("first draft\n");
    // The list is read again after the revert; the panel closes with Escape, and the keyboard is
    // back on the history button.
    await expect(rows).toHaveCount(4);
    await panel.press("Escape");
    await expect(panel).toHaveCount(0);
    await expect(
      page.getByRole("button", { name: "Version history" }),
    ).toBeFocused();
  });
});

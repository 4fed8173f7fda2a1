// The version history panel against the stand-in: it lists the note's versions, previews one on
// hover where the editor is, and reverts the note to it.
import { pagesTest as test, expect } from "./fixtures.mjs";
import { openNoteTools } from "./notetoolsPage.mjs";

test("lists, previews and reverts to a version", async ({ page, serve }) => {
  const tools = await openNoteTools(page, serve);
  const { standin, docId } = tools;
  try {
    // Two versions on the server: the first draft, then the text now (each listing records the text).
    standin.docs.setText(docId, "first draft");
    await fetch(`${standin.url}/api/notes/${docId}/versions`, {
      headers: { authorization: `Bearer ${tools.session}` },
    });
    standin.docs.setText(docId, "final text");
    await tools.open();

    await page.getByRole("button", { name: "Version history" }).click();
    const panel = page.getByRole("dialog", { name: "Version history" });
    await expect(panel.locator(".history-note-title")).toHaveText("Plan");
    const rows = panel.locator(".history-row");
    await expect(rows).toHaveCount(3);
    await expect(rows.nth(0)).toContainText("Current");
    await expect(rows.nth(2)).toContainText("just now");
    await expect(rows.nth(2)).toContainText("Ada · Auto-saved · 11 B");

    await rows.nth(2).hover();
    await expect(page.locator(".editor-stand-in")).toHaveText("first draft");
    await rows.nth(0).hover();
    await expect(page.locator(".editor-stand-in")).toHaveText("the note");

    await rows.nth(2).getByRole("button", { name: "Revert" }).click();
    await expect(
      page
        .getByRole("status")
        .filter({ hasText: "Reverted to the version from just now" }),
    ).toBeVisible();
    await expect.poll(() => standin.docs.text(docId)).toBe("first draft");
    // The list is read again after the revert; the panel closes with Escape.
    await expect(rows).toHaveCount(4);
    await panel.press("Escape");
    await expect(panel).toHaveCount(0);
  } finally {
    await standin.stop();
  }
});

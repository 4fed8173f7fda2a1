// The version history panel on the real page, signed in to the stand-in with its channel
// downloaded here: the panel lists the note's versions, hovering one shows it in place of the
// editor, and reverting puts its text back into the note on screen and on the server. The panel
// takes a place below the main header, so the header's tabs and buttons stay in reach while it is
// open: beside the note in a wide window, under it in a small one.
import {
  test,
  expect,
  animationsDone,
  checkInBothThemes,
} from "./fixtures.mjs";
import {
  downloadFromPicker,
  signInOnPage,
  withPlansNote,
} from "./signInPage.mjs";

/**
 * Puts a first draft of Plan.md on the server, kept as a version by a listing, then the text of
 * today; signs in, downloads Plans and opens the note: answers its editor.
 */
async function openWithOneVersion(page, { standin, ada, server, docId }) {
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
  return editor;
}

test("lists, previews and reverts a note of a downloaded channel", async ({
  page,
}) => {
  test.slow();
  await withPlansNote(async (plans) => {
    const { standin, docId } = plans;
    const editor = await openWithOneVersion(page, plans);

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

/** The header's controls whose middle is under something else (or off the window): none is the aim. */
const coveredInHeader = (page) =>
  page
    .locator(".main-header")
    .locator("button, [role=tab]")
    .evaluateAll((all) =>
      all
        .filter((e) => {
          const r = e.getBoundingClientRect();
          if (r.width === 0 || r.height === 0) return false;
          const hit = document.elementFromPoint(
            r.x + r.width / 2,
            r.y + r.height / 2,
          );
          return hit === null || !(hit === e || e.contains(hit));
        })
        .map((e) => e.getAttribute("aria-label") ?? e.textContent),
    );

test("the panel leaves the note's header in reach, beside the note or under it at 800×600", async ({
  page,
}, testInfo) => {
  test.slow();
  await withPlansNote(async (plans) => {
    await openWithOneVersion(page, plans);

    const history = page.getByRole("button", { name: "Version history" });
    const panel = page.getByRole("dialog", { name: "Version history" });
    for (const [width, height, place] of [
      [1280, 800, "beside"],
      [800, 600, "under"],
    ]) {
      await page.setViewportSize({ width, height });
      await history.click();
      await expect(panel).toBeVisible();
      await animationsDone(page);
      expect(
        await coveredInHeader(page),
        `covered at ${width}×${height}`,
      ).toEqual([]);

      // Hovering a version shows it where the note was, in full view beside or above the panel.
      await panel.locator(".history-row").nth(2).hover();
      const preview = page.locator(".version-preview-host");
      await expect(preview.locator(".cm-content")).toContainText("first draft");
      const p = await panel.boundingBox();
      const n = await page.locator(".editor-column").boundingBox();
      const pill = await page.locator(".version-preview-pill").boundingBox();
      if (place === "beside") {
        expect(n.x + n.width).toBeLessThanOrEqual(p.x + 1);
        expect(n.width).toBeGreaterThanOrEqual(360);
      } else {
        expect(n.y + n.height).toBeLessThanOrEqual(p.y + 1);
        expect(pill.y + pill.height).toBeLessThanOrEqual(p.y);
        expect(p.width).toBeGreaterThanOrEqual(n.width - 1);
      }
      await checkInBothThemes(
        page,
        testInfo,
        ".main",
        `version-panel-${place}`,
      );
      // The keys reach the last version: it scrolls into view, the head and its close button stay.
      await panel.press("End");
      const last = panel.locator(".history-row").last();
      await expect(last).toHaveAttribute("aria-current", "true");
      const inView = await last.evaluate((row) => {
        const r = row.getBoundingClientRect();
        const box = row.closest(".history-panel").getBoundingClientRect();
        return r.top >= box.top && r.bottom <= box.bottom + 1;
      });
      expect(inView).toBe(true);
      const close = panel.getByRole("button", {
        name: "Close version history",
      });
      expect(
        await close.evaluate((b) => {
          const r = b.getBoundingClientRect();
          return b.contains(
            document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2),
          );
        }),
      ).toBe(true);
      await panel.press("Escape");
      await expect(panel).toHaveCount(0);
    }
  });
});

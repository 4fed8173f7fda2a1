// Two quick clicks on a tree row start its rename; with a press elsewhere between them (a link
// followed in the open note) the second is a click of its own and opens the row's note.
import { expect, test } from "./fixtures.mjs";
import { renameInTree, treeItem, withNoteOnPage } from "./channelOnPage.mjs";
import { holdCommand } from "./pageObjects.mjs";

const openPath = (page) => page.locator(".editor-column[data-path]");

async function centreOf(locator) {
  const box = await locator.boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

test("two quick clicks on a row rename it, and a click on a link in the note between them leaves the second to open the row's note", async ({
  page,
}) => {
  const notes = { "Home.md": "See [[Plan]].\n", "Plan.md": "# Plan\n" };
  await withNoteOnPage(page, notes, "Home.md", async () => {
    const row = treeItem(page, "Home.md");
    const field = page.getByRole("textbox", { name: "Rename Home" });
    // Two clicks on the row, one right after the other, dispatched in one task so that a busy
    // machine cannot draw them apart past the rename's 180 ms.
    await row.evaluate((el) => {
      for (let i = 0; i < 2; i++) {
        el.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
        el.dispatchEvent(new PointerEvent("pointerup", { bubbles: true }));
        el.dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 1 }));
      }
    });
    await expect(field).toBeFocused();
    await field.press("Escape");
    await expect(field).toHaveCount(0);

    // The row, a link in its note, the row again, each clicked as soon as the page answers the
    // one before: the note the link opened gives the pane back to the row's note.
    const link = page.locator(".cm-wikilink", { hasText: "Plan" });
    await expect(link).toBeVisible();
    const [rowX, rowY] = await centreOf(row);
    const [linkX, linkY] = await centreOf(link);
    await page.mouse.click(rowX, rowY);
    await page.mouse.click(linkX, linkY);
    await expect(openPath(page)).toHaveAttribute("data-path", "Plan.md");
    await page.mouse.click(rowX, rowY);
    await expect(openPath(page)).toHaveAttribute("data-path", "Home.md");
    await expect(field).toHaveCount(0);
  });
});

test("a note clicked while the open note's tree rename lands keeps the pane once the rename ends", async ({
  page,
}) => {
  const notes = { "Home.md": "# Home\n", "Plan.md": "# Plan\n" };
  await withNoteOnPage(page, notes, "Home.md", async () => {
    // The rename waits for the host, and so does the clicked note's opening once it landed.
    const renamed = await holdCommand(page, "rename_path", "Home.md");
    const planAsked = await holdCommand(page, "get_note_meta", "Plan.md");
    await renameInTree(page, "Home.md", "Start");
    await treeItem(page, "Plan.md").click();
    renamed();
    await expect(treeItem(page, "Start.md")).toBeVisible();
    await expect(treeItem(page, "Home.md")).toHaveCount(0);
    planAsked();
    await expect(openPath(page)).toHaveAttribute("data-path", "Plan.md");
    await expect(page.locator(".editor-column .cm-content").first()).toContainText("Plan");
  });
});

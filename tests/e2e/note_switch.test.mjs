// Notes opened one after another from the tree: the pane ends with the last one's editor alone,
// its row marked, and the keys typed next in its file only; an opening that takes long shows the
// skeleton over the pane meanwhile.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, treeItem, withNoteOnPage } from "./channelOnPage.mjs";

const NOTES = {
  "Alpha.md": "# Alpha\n\nfirst words\n",
  "Beta.md": "# Beta\n\nsecond words\n",
  "Gamma.md": "# Gamma\n\nthird words\n",
};

test("notes clicked one after another leave the last one's editor alone in the pane, and the keys go to its file", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Alpha.md", async (folder) => {
    await treeItem(page, "Beta.md").click();
    await treeItem(page, "Gamma.md").click();
    const pane = page.locator(".editor-column[data-path]");
    await expect(pane).toHaveAttribute("data-path", "Gamma.md");
    await expect(pane.locator(".cm-content").first()).toContainText(
      "third words",
    );
    // Only the last note's editor stays on the page.
    await expect(pane.locator(".cm-editor")).toHaveCount(1);
    await expect(treeItem(page, "Gamma.md")).toHaveClass(/\bselected\b/);
    await expect(pane.locator(".cm-content")).toBeFocused();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("typed here");
    await page.keyboard.press("Control+s");
    await expect
      .poll(() => fs.readFileSync(path.join(folder, "Gamma.md"), "utf8"))
      .toContain("third words\ntyped here");
    for (const name of ["Alpha.md", "Beta.md"])
      expect(fs.readFileSync(path.join(folder, name), "utf8")).toBe(
        NOTES[name],
      );
  });
});

test("an opening that takes long covers the pane with the skeleton until the note shows", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Alpha.md", async () => {
    // The note's stored state is held back a second.
    await page.route("**/ipc/load_yjs_state", async (route) => {
      await new Promise((done) => setTimeout(done, 1_000));
      await route.continue();
    });
    await treeItem(page, "Beta.md").click();
    const pane = page.locator(".editor-column[data-path]");
    await expect(
      pane.getByRole("status", { name: "Opening note" }),
    ).toHaveCount(1);
    await expect(pane.locator(".editor-host")).toBeHidden();
    const editor = await openNote(page, "Beta.md");
    await expect(editor).toContainText("second words");
    await expect(
      pane.getByRole("status", { name: "Opening note" }),
    ).toHaveCount(0);
  });
});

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
    // Its title bar and lines are drawn, not empty boxes.
    for (const part of await pane
      .locator(".skeleton-title, .skeleton-line")
      .all()) {
      expect((await part.boundingBox())?.height ?? 0).toBeGreaterThan(0);
    }
    const editor = await openNote(page, "Beta.md");
    await expect(editor).toContainText("second words");
    await expect(
      pane.getByRole("status", { name: "Opening note" }),
    ).toHaveCount(0);
  });
});

test("a note whose opening is slow leaves the keyboard where the person moved it meanwhile, and takes it when it was not moved", async ({
  page,
}) => {
  const notes = { ...NOTES, "Docs/Inner.md": "# Inner\n\ninside\n" };
  await withNoteOnPage(page, notes, "Alpha.md", async (folder) => {
    await openNote(page, "Beta.md");
    const pane = page.locator(".editor-column[data-path]");
    let release;
    const held = new Promise((done) => (release = done));
    const hold = async (route) => {
      await held;
      await route.continue();
    };
    await page.route("**/ipc/load_yjs_state", hold);
    await page.locator('.tab[data-path="Alpha.md"]').click();
    await expect(
      pane.getByRole("status", { name: "Opening note" }),
    ).toHaveCount(1);
    // Meanwhile the person goes to a folder's row.
    const docs = treeItem(page, "Docs");
    await docs.click();
    await expect(docs).toBeFocused();
    release();
    await expect(pane).toHaveAttribute("data-path", "Alpha.md");
    await expect(pane.locator(".cm-content")).toContainText("first words");
    await expect(
      pane.getByRole("status", { name: "Opening note" }),
    ).toHaveCount(0);
    await expect(docs).toBeFocused();
    // F2 renames the row, not the note.
    await page.keyboard.press("F2");
    const rename = page.locator(".sidebar-tree-wrap input");
    await expect(rename).toBeFocused();
    await page.keyboard.press("Escape");
    await page.unroute("**/ipc/load_yjs_state", hold);

    // A tab clicked and left alone hands the keyboard to its note.
    await page.locator('.tab[data-path="Beta.md"]').click();
    await expect(pane).toHaveAttribute("data-path", "Beta.md");
    await expect(pane.locator(".cm-content")).toBeFocused();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" typed");
    await expect
      .poll(() => fs.readFileSync(path.join(folder, "Beta.md"), "utf8"))
      .toBe("# Beta\n\nsecond words\n typed");
  });
});

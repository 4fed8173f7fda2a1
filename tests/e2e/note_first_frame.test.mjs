// The first frame that shows a note opened from the tree shows it whole: its title and its tables
// are drawn in that frame, so nothing comes in above the text afterwards and pushes it down.
import { test, expect } from "./fixtures.mjs";
import { treeItem, withNoteOnPage } from "./channelOnPage.mjs";

const NOTES = {
  "First.md": "# First\n\nsome words\n",
  "Tables.md": [
    "Opening words of the note.",
    "",
    "| name | count |",
    "| --- | --- |",
    "| apples | 3 |",
    "| pears | 5 |",
    "",
    "Words after the table.",
    "",
  ].join("\n"),
};

test("a note opened from the tree shows its title and its table in the first frame that shows its text", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "First.md", async () => {
    // Watched from before the click, frame by frame: what the first frame holding the text holds.
    const first = page.evaluate(
      () =>
        new Promise((done) => {
          const check = () => {
            const content = document.querySelector(".editor-column .cm-content");
            if (content?.textContent.includes("Opening words") && content.checkVisibility({ visibilityProperty: true }))
              done({
                title: content.querySelector(".cm-note-title .inline-title-field")?.getAttribute("data-value") ?? null,
                table: content.querySelector(".cm-md-table table") !== null,
              });
            else requestAnimationFrame(check);
          };
          requestAnimationFrame(check);
        }),
    );
    await treeItem(page, "Tables.md").click();
    expect(await first).toEqual({ title: "Tables", table: true });
    await expect(page.locator(".editor-column .cm-md-table table")).toBeVisible();
  });
});

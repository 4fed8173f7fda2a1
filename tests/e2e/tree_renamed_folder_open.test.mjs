// A folder open in the tree stays open when it is renamed, with the folders in it that were open:
// drawn closed, it opened by itself a moment later when the open note inside it was shown again, and
// a click on it meanwhile shut it again.
import { test, expect } from "./fixtures.mjs";
import { renameInTree, treeItem, withNoteOnPage } from "./channelOnPage.mjs";

const NOTES = {
  "Home.md": "home\n",
  "Garden/Larch.md": "larch\n",
  "Garden/Beds/Cedar.md": "cedar\n",
  "Garden/Beds/Deep/Fern.md": "fern\n",
};

const cases = [
  {
    title: "a renamed folder",
    folder: "Garden",
    typed: "Yard",
    shown: ["Yard", "Yard/Beds", "Yard/Beds/Deep/Fern.md"],
  },
  {
    title: "a folder renamed into a new folder of its own",
    folder: "Garden/Beds",
    typed: "Moved/Rows",
    shown: ["Garden/Moved/Rows", "Garden/Moved/Rows/Deep/Fern.md"],
  },
];

for (const { title, folder, typed, shown } of cases) {
  test(`${title} keeps itself and its open folders open`, async ({ page }) => {
    await withNoteOnPage(page, NOTES, "Home.md", async () => {
      for (const open of ["Garden", "Garden/Beds", "Garden/Beds/Deep"])
        await treeItem(page, open).click();
      await expect(treeItem(page, "Garden/Beds/Deep/Fern.md")).toBeVisible();
      await renameInTree(page, folder, typed);
      const [last] = shown.slice(-1);
      await expect(treeItem(page, last)).toBeVisible();
      for (const open of shown.slice(0, -1))
        await expect(treeItem(page, open)).toHaveAttribute(
          "aria-expanded",
          "true",
        );
    });
  });
}

test("a renamed folder holding the open note opens with one click on it as it shows", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Garden/Beds/Cedar.md", async () => {
    await expect(treeItem(page, "Garden/Beds")).toHaveAttribute(
      "aria-expanded",
      "true",
    );
    await renameInTree(page, "Garden", "Yard");
    const yard = treeItem(page, "Yard");
    await expect(yard).toBeVisible();
    if ((await yard.getAttribute("aria-expanded")) !== "true")
      await yard.click();
    await expect(treeItem(page, "Yard/Beds/Cedar.md")).toBeVisible();
    await expect(yard).toHaveAttribute("aria-expanded", "true");
  });
});

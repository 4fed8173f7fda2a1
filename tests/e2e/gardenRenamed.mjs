// A synced channel whose folder Garden (with a subfolder) is renamed to Yard in the tree.
import { test, expect } from "./fixtures.mjs";
import { renameInTree } from "./channelOnPage.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const NOTES = {
  "Home.md": "# Home\n",
  "Garden/Alder.md": "alder words\n",
  "Garden/Beds/Cedar.md": "cedar words\n",
};

/**
 * A test titled `title` that downloads the channel in sync, runs `before(folder)`, renames Garden
 * to Yard with F2 and waits until the server lists each note once, at its new path, as the same
 * note; then runs `use(page, folder, listed, textOf, standin)` (as `withSyncedChannel` gives them).
 */
export function testGardenRenamed(title, before, use) {
  test(title, ({ page, consoleLines }) => {
    test.slow();
    return withSyncedChannel(
      page,
      consoleLines,
      NOTES,
      "Home.md",
      async (folder, listed, textOf, standin) => {
        const idOf = (relPath) =>
          [...listed()].find(([, p]) => p === relPath)?.[0];
        const expected = [
          ["Home.md", idOf("Home.md")],
          ["Yard/Alder.md", idOf("Garden/Alder.md")],
          ["Yard/Beds/Cedar.md", idOf("Garden/Beds/Cedar.md")],
        ];
        await before(folder);
        await renameInTree(page, "Garden", "Yard");
        await expect
          .poll(() => [...listed()].map(([docId, p]) => [p, docId]).sort())
          .toEqual(expected.sort());
        await use(page, folder, listed, textOf, standin);
      },
    );
  });
}

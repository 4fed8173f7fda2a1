// The knowledge atlas's list under the stage: with a note pinned in a place of many items, the list
// grows below the stage's caption instead of over it, and the view scrolls to its end.
import { test, expect } from "./fixtures.mjs";
import { goInFromList, openAtlasAfterDownload } from "./atlasPage.mjs";
import {
  addChannelsWithNotes,
  onHostBeside,
  standinWithAcme,
} from "./signInPage.mjs";

test("a pinned note's links in the atlas list sit below the stage's caption", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    const notes = { "Hub.md": "# Hub\n\n[[A]] [[B]] [[C]] [[D]]\n" };
    for (const name of ["A", "B", "C", "D"])
      notes[`${name}.md`] = `# ${name}\n\n[[Hub]]\n`;
    for (const folder of ["Work", "Home", "Trips"])
      notes[`${folder}/Note.md`] = "# Note\n";
    addChannelsWithNotes(standin, org, { Plans: notes });
    await page.setViewportSize({ width: 1280, height: 800 });
    const atlas = await openAtlasAfterDownload(page, server, standin, "Plans");
    await goInFromList(atlas, "All workspaces", "Acme");
    await goInFromList(atlas, "Acme", "Plans");
    await atlas
      .getByRole("list", { name: "Notes here" })
      .getByRole("button", { name: "Hub" })
      .click();
    const links = atlas.getByRole("region", { name: "Links of Hub" });
    await expect(links).toContainText("4 links out, 4 links in");

    const caption = await atlas.locator(".atlas-caption").boundingBox();
    const list = await atlas.locator(".atlas-list").boundingBox();
    expect(
      caption.y + caption.height,
      "the caption runs into the list",
    ).toBeLessThanOrEqual(list.y);
    const linksIn = links
      .getByRole("list")
      .last()
      .getByRole("button", { name: "D" });
    await linksIn.scrollIntoViewIfNeeded();
    await expect(linksIn).toBeInViewport();
  });
});

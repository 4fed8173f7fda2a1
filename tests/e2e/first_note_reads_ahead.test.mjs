// The first note a person opens on a page just started asks ahead for what its opening reads as
// soon as its row is pressed, as every later opening does: before, no note pane was on screen to
// hear the press, and the first opening asked for its stored state only at the click. The
// channel's property types, which the opening waits for, were asked only once it began.
import { test, expect } from "./fixtures.mjs";
import { treeItem, withChannelOnPage } from "./channelOnPage.mjs";

test("the first note's row pressed asks for its stored state and property types before the button comes up", async ({
  page,
}) => {
  const asked = [];
  page.on("request", (request) => {
    const name = /\/ipc\/([\w:%]+)$/.exec(new URL(request.url()).pathname)?.[1];
    if (name) asked.push(name);
  });
  await withChannelOnPage(
    page,
    { "Plan.md": "# Plan\n\nThe first steps.\n" },
    async () => {
      const row = treeItem(page, "Plan.md");
      await expect(row).toBeVisible();
      // The reads ahead come with the editor's chunk, fetched once the tree shows.
      await page.waitForFunction(() =>
        performance
          .getEntriesByType("resource")
          .some((e) => e.name.includes("/assets/NotePane-") && e.responseEnd > 0),
      );
      await page.evaluate(
        () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 50))),
      );
      const box = await row.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      const before = asked.length;
      await page.mouse.down();
      await expect
        .poll(() => asked.slice(before).includes("load_yjs_state"), "asked at the press")
        .toBe(true);
      // The channel's property types, which the opening waits for, go out at the press too.
      await expect
        .poll(() => asked.slice(before).includes("get_vault_types"), "types asked at the press")
        .toBe(true);
      await page.mouse.up();
      await expect(page.locator(".editor-column .cm-content")).toContainText(
        "The first steps.",
      );
    },
  );
});

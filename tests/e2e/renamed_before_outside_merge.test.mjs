// A note whose file another program rewrote, renamed from its title before the editor had read that
// change (its read finds the file already gone), then renamed again by a file manager before its
// editor under the title's name had read the file: the note still follows its file, and the other
// program's text and what is typed after end in the renamed file, with nothing left behind.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import {
  filesIn,
  openNote,
  searchUntil,
  treeItem,
  withChannelOnPage,
} from "./channelOnPage.mjs";

/** Holds the page's reads of the note at `at` until the answer's release; answers it and the count of reads held. */
async function holdReads(page, at) {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  const held = { count: 0, release };
  await page.route(/\/ipc\/read_note$/, async (route) => {
    if (JSON.parse(route.request().postData() ?? "{}").path === at) {
      held.count += 1;
      await released;
    }
    await route.fallback();
  });
  return held;
}

test("a note renamed from its title while another program's change waits to be read, then on disk, follows its file with that change", async ({
  page,
}) => {
  await withChannelOnPage(
    page,
    { "A.md": "aaa\n", "B.md": "bbb\n" },
    async (folder) => {
      const editor = await openNote(page, "A.md");
      const first = await holdReads(page, "A.md");
      fs.writeFileSync(path.join(folder, "A.md"), "aaa\n outside1\n");
      await expect.poll(() => first.count).toBeGreaterThan(0);
      // The channel's index holds the change; the editor has not read it.
      const { field } = await searchUntil(page, "outside1", 1);
      await field.press("Escape");
      await expect(editor).not.toContainText("outside1");

      const second = await holdReads(page, "Raven.md");
      const metas = { asked: 0, answered: 0 };
      const ofRaven = (request) =>
        /\/ipc\/get_note_meta$/.test(request.url()) &&
        JSON.parse(request.postData() ?? "{}").path === "Raven.md";
      page.on(
        "request",
        (request) => void (ofRaven(request) && (metas.asked += 1)),
      );
      page.on(
        "requestfinished",
        (request) => void (ofRaven(request) && (metas.answered += 1)),
      );
      page.on(
        "requestfailed",
        (request) => void (ofRaven(request) && (metas.answered += 1)),
      );
      const title = page.getByRole("textbox", { name: "Note name" });
      await title.click();
      await title.fill("Raven");
      await title.press("Enter");
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Raven.md",
      );
      // The read of the change at the name the note left answers (the file is gone from there), and
      // the note's editor under its new name reads its file only after the file manager renamed it.
      first.release();
      await expect.poll(() => second.count).toBeGreaterThan(0);
      // The page has asked the index what it holds for the note's file since the note showed
      // under its new name, and has its answers.
      await expect(page.locator(".editor-column .cm-content")).toContainText(
        "aaa",
      );
      for (let frame = 0; frame < 2; frame++)
        await page.evaluate(
          () =>
            new Promise((done) =>
              requestAnimationFrame(() => setTimeout(done, 0)),
            ),
        );
      await expect
        .poll(() => metas.asked > 0 && metas.asked === metas.answered)
        .toBe(true);
      fs.renameSync(
        path.join(folder, "Raven.md"),
        path.join(folder, "Tern.md"),
      );
      second.release();

      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Tern.md",
        {
          timeout: 15_000,
        },
      );
      await expect(treeItem(page, "Tern.md")).toBeVisible();
      await expect(page.locator(".note-removed-banner")).toHaveCount(0);
      await expect(page.locator(".editor-column .cm-content")).toContainText(
        "outside1",
      );
      await page.locator(".editor-column .cm-content").click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type(" after", { delay: 20 });
      await expect
        .poll(() => filesIn(folder))
        .toEqual([
          ["B.md", "bbb\n"],
          ["Tern.md", "aaa\n outside1\n after"],
        ]);
      // A while later nothing was written back at the names it left, nor kept as a copy.
      await page.waitForTimeout(1_000);
      expect(filesIn(folder)).toEqual([
        ["B.md", "bbb\n"],
        ["Tern.md", "aaa\n outside1\n after"],
      ]);
      expect(fs.existsSync(path.join(folder, ".context/trash"))).toBe(false);
    },
  );
});

// An opening's late focus of its editor, held back by slow frames, leaves the keyboard where the
// person has it: on a new note's title, or on the tree's row of a note renamed into a new folder;
// keys for the text typed on the clicked row once the note shows go into the note, and a command the
// editor runs from there keeps the keyboard where it puts it, and those typed there before it shows
// are held for it; an opening whose editor comes after the person has moved on to a rename field
// leaves the field alone; letters held on a clicked row get their line as soon as a key the row
// acts on (F2, Tab) takes the keyboard out of the tree.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import {
  treeItem,
  withChannelOnPage,
  withNoteOnPage,
} from "./channelOnPage.mjs";
import { holdCommand } from "./pageObjects.mjs";

/**
 * Delays every animation frame the page asks for by `ms`, so that an editor's measure (and the
 * focus after it) comes late; `heldFrames` counts the frames still held.
 */
const holdFrames = (page, ms) =>
  page.evaluate((ms) => {
    const raf = window.requestAnimationFrame.bind(window);
    const timers = new Map();
    let next = 0;
    window.heldFrames = 0;
    window.requestAnimationFrame = (callback) => {
      const id = ++next;
      window.heldFrames++;
      timers.set(
        id,
        setTimeout(() => {
          timers.delete(id);
          raf((at) => {
            window.heldFrames--;
            callback(at);
          });
        }, ms),
      );
      return id;
    };
    window.cancelAnimationFrame = (id) => {
      if (!timers.has(id)) return;
      clearTimeout(timers.get(id));
      timers.delete(id);
      window.heldFrames--;
    };
  }, ms);

/** Waits until no held frame is left and the tasks they started have run. */
async function framesDrained(page) {
  await expect.poll(() => page.evaluate(() => window.heldFrames)).toBe(0);
  await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
  await expect.poll(() => page.evaluate(() => window.heldFrames)).toBe(0);
}

test("a new note's title keeps the keyboard when the opening's focus comes late", async ({
  page,
}) => {
  await withChannelOnPage(
    page,
    { "Harbour.md": "# Harbour\n" },
    async (folder) => {
      await holdFrames(page, 400);
      await page.keyboard.press("Control+n");
      const title = page.getByRole("textbox", { name: "Note name" });
      await expect(title).toBeFocused();
      await framesDrained(page);
      await expect(title).toBeFocused();
      await page.keyboard.type("Memo");
      await page.keyboard.press("Enter");
      await page.keyboard.type("Body words");
      await expect
        .poll(() => {
          const file = path.join(folder, "Memo.md");
          return fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null;
        })
        .toBe("Body words");
      expect(fs.existsSync(path.join(folder, "Untitled.md"))).toBe(false);
    },
  );
});

test("the open note renamed into a new folder from the tree leaves the keyboard on its row", async ({
  page,
}) => {
  await withNoteOnPage(
    page,
    { "Home.md": "home\n", "Other.md": "o\n" },
    "Home.md",
    async (folder, editor) => {
      await editor.click();
      await page.keyboard.type("typed ");
      await expect
        .poll(() => fs.readFileSync(path.join(folder, "Home.md"), "utf8"))
        .toContain("typed");
      await treeItem(page, "Home.md").focus();
      await page.keyboard.press("F2");
      const field = page.getByRole("textbox", { name: "Rename Home" });
      await expect(field).toBeFocused();
      await page.keyboard.press("Control+a");
      await page.keyboard.type("Box/Filed");
      await holdFrames(page, 400);
      await page.keyboard.press("Enter");
      const row = treeItem(page, "Box/Filed.md");
      await expect(row).toBeFocused();
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Box/Filed.md",
      );
      await framesDrained(page);
      await expect(row).toBeFocused();
      expect(fs.existsSync(path.join(folder, "Box", "Filed.md"))).toBe(true);
    },
  );
});

test("keys typed on the clicked row once its note shows go into the note; a key the row acts on stays with the tree", async ({
  page,
}) => {
  const notes = { "Home.md": "home\n", "Plan.md": "# Plan\n\nwords\n" };
  await withNoteOnPage(page, notes, "Home.md", async (folder, editor) => {
    await holdFrames(page, 400);
    await treeItem(page, "Plan.md").click();
    await expect(editor).toContainText("words");
    await page.keyboard.press("Control+End");
    // A space on the row would only select it again, as the click did: it is the note's too.
    await page.keyboard.type("more words");
    await framesDrained(page);
    await expect(editor).toBeFocused();
    await expect
      .poll(() => fs.readFileSync(path.join(folder, "Plan.md"), "utf8"))
      .toBe("# Plan\n\nwords\nmore words");

    await holdFrames(page, 400);
    await treeItem(page, "Home.md").click();
    await expect(editor).toContainText("home");
    await page.keyboard.press("Delete");
    const dialog = page.getByRole("dialog", { name: /Delete "Home"/ });
    await expect(dialog.getByRole("button", { name: "Cancel" })).toBeFocused();
    await framesDrained(page);
    await page.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
    expect(fs.readFileSync(path.join(folder, "Home.md"), "utf8")).toBe(
      "home\n",
    );
  });
});

test("keys typed on the clicked row before its note's text shows go into the note at its caret; an arrow in the tree leaves them to a line", async ({
  page,
}) => {
  const notes = {
    "Home.md": "home\n",
    "Plan.md": "# Plan\n\nwords\n",
    "Zed.md": "zed\n",
  };
  await withNoteOnPage(page, notes, "Zed.md", async (folder, editor) => {
    let release = await holdCommand(page, "get_note_meta", "Plan.md");
    await treeItem(page, "Plan.md").click();
    await page.keyboard.type("ab");
    await page.keyboard.press("ArrowDown");
    await expect(treeItem(page, "Zed.md")).toBeFocused();
    await page.keyboard.type("h");
    await expect(treeItem(page, "Home.md")).toBeFocused();
    release();
    await expect(editor).toContainText("words");
    await expect(
      page.getByText("wasn't typed: “ab”", { exact: false }),
    ).toBeVisible();
    await expect(treeItem(page, "Home.md")).toBeFocused();

    // "z" alone would take the tree's type-ahead to Zed's row, and Ctrl+End to the tree's last row.
    release = await holdCommand(page, "get_note_meta", "Home.md");
    await treeItem(page, "Home.md").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("zest");
    await page.keyboard.press("Backspace");
    release();
    await expect(editor).toContainText("home");
    await expect(editor).toBeFocused();
    await page.keyboard.type("y");
    await expect
      .poll(() => fs.readFileSync(path.join(folder, "Home.md"), "utf8"))
      .toBe("home\nzesy");
    for (const name of ["Plan.md", "Zed.md"])
      expect(fs.readFileSync(path.join(folder, name), "utf8")).toBe(
        notes[name],
      );
  });
});

test("F3 on the clicked row once its note shows opens the find bar with the keyboard in its field, and * stays with the tree", async ({
  page,
}) => {
  const notes = {
    "Home.md": "home\n",
    "Plan.md": "# Plan\n\nwords\n",
    "Box/In.md": "in\n",
  };
  await withNoteOnPage(page, notes, "Home.md", async (folder, editor) => {
    await holdFrames(page, 400);
    await treeItem(page, "Plan.md").click();
    await expect(editor).toContainText("words");
    await page.keyboard.press("F3");
    const find = page.locator(".cm-search input[name=search]");
    await expect(find).toBeFocused();
    await page.keyboard.type("zz");
    await framesDrained(page);
    await expect(find).toBeFocused();
    await expect(find).toHaveValue("zz");

    await holdFrames(page, 400);
    const home = treeItem(page, "Home.md");
    await home.click();
    await expect(editor).toContainText("home");
    await page.keyboard.press("*");
    await expect(treeItem(page, "Box")).toHaveAttribute(
      "aria-expanded",
      "true",
    );
    await framesDrained(page);
    await expect(home).toBeFocused();
    for (const [name, text] of Object.entries(notes))
      expect(fs.readFileSync(path.join(folder, name), "utf8")).toBe(text);
  });
});

test("a link followed while the person renames a folder leaves the rename field alone when its note opens", async ({
  page,
}) => {
  const notes = {
    "Home.md": "See [[Plan]]",
    "Plan.md": "plan\n",
    "Box/In.md": "in\n",
  };
  await withNoteOnPage(page, notes, "Home.md", async (folder) => {
    const release = await holdCommand(page, "get_note_meta", "Plan.md");
    await page.locator(".cm-wikilink", { hasText: "Plan" }).click();
    await treeItem(page, "Box").click();
    await page.keyboard.press("F2");
    const field = page.getByRole("textbox", { name: "Rename Box" });
    await expect(field).toBeFocused();
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Bo");
    release();
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Plan.md",
    );
    await page.evaluate(
      () =>
        new Promise((done) =>
          requestAnimationFrame(() => setTimeout(done, 300)),
        ),
    );
    await expect(field).toBeFocused();
    await page.keyboard.type("xes");
    await page.keyboard.press("Enter");
    await expect(treeItem(page, "Boxes")).toBeVisible();
    expect(fs.existsSync(path.join(folder, "Boxes", "In.md"))).toBe(true);
    expect(fs.existsSync(path.join(folder, "Bo"))).toBe(false);
  });
});

test("a row renamed into a new folder whose listing comes late leaves the keyboard in the note the person went on to", async ({
  page,
}) => {
  const notes = { "Home.md": "home\n", "Pear.md": "pear\n" };
  await withNoteOnPage(page, notes, "Home.md", async (folder, editor) => {
    const release = await holdCommand(page, "list_children", "Tasks");
    await treeItem(page, "Pear.md").focus();
    await page.keyboard.press("F2");
    await expect(
      page.getByRole("textbox", { name: "Rename Pear" }),
    ).toBeFocused();
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Tasks/Pear");
    await page.keyboard.press("Enter");
    await expect
      .poll(() => fs.existsSync(path.join(folder, "Tasks", "Pear.md")))
      .toBe(true);
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("abc");
    release();
    await expect(treeItem(page, "Tasks/Pear.md")).toBeVisible();
    await page.evaluate(
      () =>
        new Promise((done) =>
          requestAnimationFrame(() => setTimeout(done, 200)),
        ),
    );
    await page.keyboard.type("def");
    await expect
      .poll(() => fs.readFileSync(path.join(folder, "Home.md"), "utf8"))
      .toBe("home\nabcdef");
  });
});

// F2 opens the row's rename field and Tab goes on to the next stop out of the tree: the letters
// held for the note were not for either, and their line shows at once, not when the hold runs out.
for (const [key, next] of [
  ["F2", (page) => page.getByRole("textbox", { name: "Rename Plan" })],
  ["Tab", (page) => page.locator(":focus")],
]) {
  test(`letters held on the clicked row are shown in a line as soon as ${key} moves the keyboard on`, async ({
    page,
  }) => {
    const notes = {
      "Home.md": "home\n",
      "Plan.md": "# Plan\n\nwords\n",
      "Zed.md": "zed\n",
    };
    await withNoteOnPage(page, notes, "Zed.md", async (folder, editor) => {
      const release = await holdCommand(page, "get_note_meta", "Plan.md");
      const row = treeItem(page, "Plan.md");
      await row.click();
      await page.keyboard.type("ab");
      await page.keyboard.press(key);
      await expect(row).not.toBeFocused();
      await expect(next(page)).toBeFocused();
      // Well before the hold's 10 s.
      await expect(
        page.getByText("wasn't typed: “ab”", { exact: false }),
      ).toBeVisible({ timeout: 5000 });
      if (key === "F2") {
        await page.keyboard.type("Draft");
        await expect(next(page)).toHaveValue("Draft");
      }
      release();
      await expect(editor).toContainText("words");
      await expect(
        page.getByText("wasn't typed", { exact: false }),
      ).toHaveCount(1);
      for (const [name, text] of Object.entries(notes))
        expect(fs.readFileSync(path.join(folder, name), "utf8")).toBe(text);
    });
  });
}

// A row renamed from the tree takes the keyboard back once the rename has landed only if nothing was
// pressed since: a person who went on to another row, the search, a note or a new note keeps the
// keyboard there, and F2 renames the row they are on.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { treeItem, withNoteOnPage } from "./channelOnPage.mjs";
import { holdCommand } from "./pageObjects.mjs";

const NOTES = {
  "Archive/Old.md": "old\n",
  "Aspen.md": "aspen\n",
  "Beds/Soil.md": "soil\n",
  "Home.md": "home\n",
};
const fileText = (folder, name) => {
  const file = path.join(folder, name);
  return fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null;
};

/** Renames `row` to `name` from the keyboard: F2 on the row, the name typed over, Enter. */
async function renameByKeys(page, row, label, name) {
  await treeItem(page, row).focus();
  await page.keyboard.press("F2");
  const field = page.getByRole("textbox", { name: label });
  await expect(field).toBeFocused();
  await page.keyboard.press("Control+a");
  await page.keyboard.type(name);
  await page.keyboard.press("Enter");
}

/** Starts the rename of `row` to `name` from the keyboard, held on the host until `release()`. */
async function heldRename(page, row, label, name) {
  const release = await holdCommand(page, "rename_path", name);
  await renameByKeys(page, row, label, name);
  return release;
}

/** Where the person goes while the rename runs, and what shows they kept the keyboard there. */
const goesOn = {
  "another row, then F2 there": async (page) => {
    await treeItem(page, "Beds").click();
    await expect(treeItem(page, "Beds")).toBeFocused();
    return async () => {
      await expect(treeItem(page, "Beds")).toBeFocused();
      await page.keyboard.press("F2");
      await expect(
        page.getByRole("textbox", { name: "Rename Beds" }),
      ).toBeFocused();
      await page.keyboard.press("Escape");
    };
  },
  "another row's rename field, opened with F2": async (page, folder) => {
    await treeItem(page, "Aspen.md").focus();
    await page.keyboard.press("F2");
    const field = page.getByRole("textbox", { name: "Rename Aspen" });
    await expect(field).toBeFocused();
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Ash");
    return async () => {
      await expect(field).toBeFocused();
      await page.keyboard.type("2");
      await page.keyboard.press("Enter");
      await expect.poll(() => fileText(folder, "Ash2.md")).toBe("aspen\n");
    };
  },
  "the search": async (page) => {
    await page.keyboard.press("Control+f");
    const field = page.getByRole("textbox", { name: "Search notes" });
    await expect(field).toBeFocused();
    return async () => {
      await expect(field).toBeFocused();
      await page.keyboard.type("asp");
      await expect(field).toHaveValue("asp");
    };
  },
  "a note clicked in the tree that opens after the rename": async (
    page,
    folder,
  ) => {
    const opened = await holdCommand(page, "get_note_meta", "Aspen.md");
    await treeItem(page, "Aspen.md").click();
    return async (editor) => {
      opened();
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Aspen.md",
      );
      await expect(editor).toBeFocused();
      await page.keyboard.press("Control+End");
      await page.keyboard.type("typed");
      await expect
        .poll(() => fileText(folder, "Aspen.md"))
        .toBe("aspen\ntyped");
    };
  },
};

for (const [where, go] of Object.entries(goesOn)) {
  test(`a folder renamed while the person went on to ${where} leaves the keyboard with them`, async ({
    page,
  }) => {
    await withNoteOnPage(page, NOTES, "Home.md", async (folder, editor) => {
      const release = await heldRename(
        page,
        "Archive",
        "Rename Archive",
        "Wren6",
      );
      const kept = await go(page, folder);
      release();
      await expect
        .poll(() => fs.existsSync(path.join(folder, "Wren6")))
        .toBe(true);
      await expect(treeItem(page, "Wren6")).toBeVisible();
      // The tree's own hand-back of the keyboard comes a task after the rename ends.
      await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
      await kept(editor);
      expect(fs.existsSync(path.join(folder, "Beds/Soil.md"))).toBe(true);
      expect(fileText(folder, "Wren6/Old.md")).toBe("old\n");
    });
  });
}

test("a new note made with Ctrl+N as soon as a renamed note is on disk takes the name and text typed", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Home.md", async (folder) => {
    await renameByKeys(page, "Aspen.md", "Rename Aspen", "Aspen2");
    await expect
      .poll(() => fs.existsSync(path.join(folder, "Aspen2.md")), {
        intervals: [5],
      })
      .toBe(true);
    await page.keyboard.press("Control+n");
    await page.keyboard.type("Puffin\n body ", { delay: 40 });
    await expect.poll(() => fileText(folder, "Puffin.md")).toBe(" body ");
    expect(fileText(folder, "Untitled.md")).toBe(null);
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Puffin.md",
    );
    expect(fileText(folder, "Aspen2.md")).toBe("aspen\n");
  });
});

test("keys typed into the note's text taken up as the renamed folder's row got the keyboard back go into the note", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Home.md", async (folder, editor) => {
    // The note's text takes the keyboard just after the renamed row took it back, as a click into
    // the text does when it lands then: before the tree's own hand-back a task after the rename.
    await page.evaluate(() =>
      document.addEventListener(
        "focusin",
        function textTakes(event) {
          if (event.target.dataset?.treePath !== "Wren6") return;
          document.removeEventListener("focusin", textTakes, true);
          queueMicrotask(() =>
            document.querySelector(".editor-column .cm-content").focus(),
          );
        },
        true,
      ),
    );
    await renameByKeys(page, "Archive", "Rename Archive", "Wren6");
    await expect(treeItem(page, "Wren6")).toBeVisible();
    await expect(editor).toBeFocused();
    await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
    await expect(editor).toBeFocused();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("typed");
    await expect.poll(() => fileText(folder, "Home.md")).toBe("home\ntyped");
    expect(fileText(folder, "Wren6/Old.md")).toBe("old\n");
  });
});

/** A key pressed on the Aspen row, and what shows the tree took it. */
const rowKeys = {
  Delete: (page) =>
    expect(page.getByRole("dialog", { name: /Delete "Aspen"/ })).toBeVisible(),
  F2: (page) =>
    expect(page.getByRole("textbox", { name: "Rename Aspen" })).toBeFocused(),
  Enter: (page) =>
    expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Aspen.md",
    ),
};

for (const [key, shows] of Object.entries(rowKeys)) {
  test(`${key} on a row while a renamed folder's titles are still read is taken by the tree`, async ({
    page,
  }) => {
    await withNoteOnPage(page, NOTES, "Home.md", async (folder) => {
      // The rename lands and the tree shows it; its end waits for the titles.
      const release = await holdCommand(page, "list_note_titles", "");
      await renameByKeys(page, "Archive", "Rename Archive", "Wren6");
      await expect(treeItem(page, "Wren6")).toBeVisible();
      await treeItem(page, "Aspen.md").focus();
      await page.keyboard.press(key);
      await shows(page);
      release();
      expect(fileText(folder, "Wren6/Old.md")).toBe("old\n");
    });
  });
}

test("a row whose file goes from disk while its rename field is open leaves the tree's keys working", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Home.md", async (folder) => {
    await treeItem(page, "Aspen.md").focus();
    await page.keyboard.press("F2");
    await expect(
      page.getByRole("textbox", { name: "Rename Aspen" }),
    ).toBeFocused();
    fs.rmSync(path.join(folder, "Aspen.md"));
    await expect(treeItem(page, "Aspen.md")).toHaveCount(0);
    await treeItem(page, "Home.md").focus();
    await page.keyboard.press("F2");
    await expect(
      page.getByRole("textbox", { name: "Rename Home" }),
    ).toBeFocused();
  });
});

/** Opens the rename field of a folder's row, the open note's row having the tree's keyboard; answers the row. */
const fieldOpens = {
  "from its menu": async (page) => {
    await treeItem(page, "Archive").click({ button: "right" });
    await page
      .getByRole("menu")
      .getByRole("menuitem", { name: "Rename" })
      .click();
    return "Archive";
  },
  "as a new folder is made": async (page) => {
    await page.getByRole("button", { name: "New folder" }).click();
    return "New Folder";
  },
};

/** A rename that is not made, and its line. */
const notMade = {
  "to a name another folder has": {
    typed: "Beds",
    line: /destination already exists/,
  },
  "into itself": {
    typed: "Archive/Inner",
    line: /a folder can't go inside itself/,
  },
  "given up with Escape": { typed: null, line: null },
};

for (const [opens, open] of Object.entries(fieldOpens))
  for (const [how, { typed, line }] of Object.entries(notMade)) {
    if (opens !== "from its menu" && typed === "Archive/Inner") continue;
    test(`a folder's rename field opened ${opens}, its rename ${how}, leaves the keyboard on its row`, async ({
      page,
    }) => {
      await withNoteOnPage(page, NOTES, "Home.md", async (folder) => {
        const row = await open(page);
        const field = page.getByRole("textbox", { name: `Rename ${row}` });
        await expect(field).toBeFocused();
        if (typed === null) await page.keyboard.press("Escape");
        else {
          await page.keyboard.press("Control+a");
          await page.keyboard.type(typed);
          await page.keyboard.press("Enter");
          await expect(page.getByText(line)).toBeVisible();
        }
        await expect(field).toHaveCount(0);
        // The tree's own hand-back of the keyboard comes a task after the field closes.
        await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
        await expect(treeItem(page, row)).toBeFocused();
        await page.keyboard.press("F2");
        await expect(field).toBeFocused();
        expect(fileText(folder, "Archive/Old.md")).toBe("old\n");
      });
    });
  }

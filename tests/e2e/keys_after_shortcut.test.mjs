// Keys typed at once after Ctrl+N go to the new note's title, and after Ctrl+W to the note that
// opens next: none lands in the note left behind, on the tree or on the page body.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, treeItem, withNoteOnPage } from "./channelOnPage.mjs";
import { holdCommand } from "./pageObjects.mjs";
import { withSyncedChannel } from "./signInPage.mjs";

const NOTES = { "Home.md": "home\n", "Other.md": "other\n" };
const fileText = (folder, name) => {
  const file = path.join(folder, name);
  return fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null;
};

/** Puts the keyboard where the person types from: the open note's text (at its end) or its tree row. */
const starts = {
  "the note's text": async (page, editor) => {
    await editor.click();
    await page.keyboard.press("Control+End");
  },
  "the note's tree row": async (page) => {
    await treeItem(page, "Home.md").focus();
  },
};

/** How long the note's making takes: as long as it does, or held on the host until the name is typed. */
const makings = {
  "at once": async (page) => {
    await page.keyboard.press("Control+n");
    await page.keyboard.type("Memo", { delay: 40 });
  },
  "while the note is made": async (page) => {
    const release = await holdCommand(page, "create_note", "Untitled");
    await page.keyboard.press("Control+n");
    await page.keyboard.type("Memo", { delay: 40 });
    release();
  },
};

for (const [from, start] of Object.entries(starts)) {
  for (const [when, make] of Object.entries(makings)) {
    test(`a name typed ${when} after Ctrl+N from ${from} is the new note's title`, async ({
      page,
    }) => {
      await withNoteOnPage(page, NOTES, "Home.md", async (folder, editor) => {
        await start(page, editor);
        await make(page);
        const title = page.getByRole("textbox", { name: "Note name" });
        await expect(title).toBeFocused();
        await expect(title).toHaveValue("Memo");
        await page.keyboard.type("\nBody", { delay: 40 });
        await expect.poll(() => fileText(folder, "Memo.md")).toBe("Body");
        expect(fileText(folder, "Untitled.md")).toBe(null);
        expect(fileText(folder, "Home.md")).toBe(NOTES["Home.md"]);
        await expect(
          page.getByText("wasn't typed", { exact: false }),
        ).toHaveCount(0);
      });
    });
  }
}

for (const button of ["New note (Ctrl+N)", "New note"]) {
  test(`a name typed at once after a click on the button "${button}" is the new note's title`, async ({
    page,
  }) => {
    await withNoteOnPage(page, NOTES, "Home.md", async (folder) => {
      await page.getByRole("button", { name: button, exact: true }).click();
      await page.keyboard.type("Memo", { delay: 40 });
      const title = page.getByRole("textbox", { name: "Note name" });
      await expect(title).toBeFocused();
      await expect(title).toHaveValue("Memo");
      await page.keyboard.press("Enter");
      await expect.poll(() => fileText(folder, "Memo.md")).toBe("");
      expect(fileText(folder, "Untitled.md")).toBe(null);
    });
  });
}

test("a name typed after Ctrl+N and Enter at once reach the title and the body before the title shows", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Home.md", async (folder, editor) => {
    await starts["the note's text"](page, editor);
    const release = await holdCommand(page, "create_note", "Untitled");
    await page.keyboard.press("Control+n");
    await page.keyboard.type("Memo\nBody", { delay: 20 });
    release();
    await expect.poll(() => fileText(folder, "Memo.md")).toBe("Body");
    expect(fileText(folder, "Untitled.md")).toBe(null);
    expect(fileText(folder, "Home.md")).toBe(NOTES["Home.md"]);
  });
});

/** The channel the notes are in, with Other.md open (its folder to `use`). */
const channels = {
  kept: (page, consoleLines, use) =>
    withNoteOnPage(page, NOTES, "Other.md", use),
  synced: (page, consoleLines, use) =>
    withSyncedChannel(page, consoleLines, NOTES, "Other.md", async (folder) => {
      await openNote(page, "Other.md");
      await use(folder);
    }),
};
for (const channel of Object.keys(channels)) {
  test(`a name and text typed after Ctrl+N, then a click on the open note's row before the new note is made, go to the new note in a ${channel} channel`, async ({
    page,
    consoleLines,
  }) => {
    await channels[channel](page, consoleLines, async (folder) => {
      // Home opens from its row, and the person moves the keyboard on in the tree just as Home's
      // editor would take it: the editor does not take it then.
      await page.evaluate(() => {
        const focus = HTMLElement.prototype.focus;
        HTMLElement.prototype.focus = function (options) {
          if (!this.matches('.editor-column[data-path="Home.md"] .cm-content'))
            return focus.call(this, options);
          HTMLElement.prototype.focus = focus;
          document
            .querySelector(
              '.sidebar-tree-wrap [role="treeitem"][data-path="Other.md"]',
            )
            .focus();
        };
      });
      await treeItem(page, "Home.md").click();
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Home.md",
      );
      await expect(treeItem(page, "Other.md")).toBeFocused();
      const made = await holdCommand(page, "create_note", "Untitled");
      await page.keyboard.press("Control+n");
      await page.keyboard.type("Memo\nBody", { delay: 20 });
      // The click gives Home's editor the keyboard before the new note is made.
      await treeItem(page, "Home.md").click();
      made();
      await expect.poll(() => fileText(folder, "Memo.md")).toBe("Body");
      expect(fileText(folder, "Untitled.md")).toBe(null);
      await expect(
        page.getByText("wasn't typed", { exact: false }),
      ).toHaveCount(0);
      expect(fileText(folder, "Home.md")).toBe(NOTES["Home.md"]);
    });
  });
}

/** The channel the notes are in, with Home.md open (its folder and editor to `use`). */
const channelsAtHome = {
  kept: (page, consoleLines, use) =>
    withNoteOnPage(page, NOTES, "Home.md", use),
  synced: (page, consoleLines, use) =>
    withSyncedChannel(page, consoleLines, NOTES, "Home.md", async (folder) =>
      use(folder, await openNote(page, "Home.md")),
    ),
};
for (const channel of Object.keys(channelsAtHome)) {
  test(`a name and text typed after Ctrl+N, then a click on another note's row before the new note is made, name and fill the new note and leave the clicked note open in a ${channel} channel`, async ({
    page,
    consoleLines,
  }) => {
    await channelsAtHome[channel](
      page,
      consoleLines,
      async (folder, editor) => {
        await starts["the note's text"](page, editor);
        const made = await holdCommand(page, "create_note", "Untitled");
        await page.keyboard.press("Control+n");
        await page.keyboard.type("Memo\nBody", { delay: 20 });
        await treeItem(page, "Other.md").click();
        made();
        await expect.poll(() => fileText(folder, "Memo.md")).toBe("Body");
        expect(fileText(folder, "Untitled.md")).toBe(null);
        await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
          "data-path",
          "Other.md",
        );
        await expect(
          page.getByText("wasn't typed", { exact: false }),
        ).toHaveCount(0);
        expect(fileText(folder, "Home.md")).toBe(NOTES["Home.md"]);
      },
    );
  });
}

test("keys typed after Ctrl+N whose note could not be made go back where they were typed, or a line shows them", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Home.md", async (folder, editor) => {
    // Each making of a note fails, once `keys` are typed after Ctrl+N.
    let release;
    let released;
    await page.route(/\/ipc\/create_note$/, async (route) => {
      await released;
      await route.fulfill({
        status: 400,
        contentType: "text/plain",
        body: "the disk refused it",
      });
    });
    const failedMaking = async (keys) => {
      released = new Promise((done) => (release = done));
      await page.keyboard.press("Control+n");
      await page.keyboard.type(keys, { delay: 40 });
      release();
    };
    // From the note's text: they are typed there, at its cursor.
    await starts["the note's text"](page, editor);
    await failedMaking("Memo");
    const told = (text) => expect(page.getByText(text)).toBeVisible();
    await told("Couldn't create the note Untitled.md: the disk refused it");
    await expect(editor).toBeFocused();
    await page.keyboard.type("!");
    await page.keyboard.press("Control+s");
    await expect.poll(() => fileText(folder, "Home.md")).toBe("home\nMemo!");
    // From the tree row, whose type-ahead they were not meant for: a line shows them.
    await starts["the note's tree row"](page);
    await failedMaking("Draft");
    await told(
      "What you typed while the new note was made wasn't typed: “Draft”",
    );
    expect(fileText(folder, "Untitled.md")).toBe(null);
  });
});

// Both open Home.md: the tab left of the closed one, the next tab round from the last.
for (const key of ["Control+w", "Control+Tab"]) {
  test(`keys typed at once after ${key} go to the note that opens next, however late it opens`, async ({
    page,
  }) => {
    await withNoteOnPage(page, NOTES, "Home.md", async (folder) => {
      const editor = await openNote(page, "Other.md");
      await editor.click();
      const release = await holdCommand(page, "get_note_meta", "Home.md");
      await page.keyboard.press(key);
      await page.keyboard.type("abc", { delay: 40 });
      release();
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Home.md",
      );
      const home = page.locator(".editor-column .cm-content").first();
      await expect(home).toBeFocused();
      await page.keyboard.type("d");
      await page.keyboard.press("Control+s");
      await expect.poll(() => fileText(folder, "Home.md")).toBe("abcdhome\n");
      expect(fileText(folder, "Other.md")).toBe(NOTES["Other.md"]);
    });
  });
}

// Ctrl+Tab round from C opens A, then B; Ctrl+W closes C for B, then Ctrl+Tab opens A; from C's
// tree row too, whose own Tab (out of the tree) does not act with Ctrl held, and Ctrl+Shift+Tab
// back to B. A space typed there presses no button.
const switches = {
  "Ctrl+Tab twice": { keys: ["Control+Tab", "Control+Tab"], opens: "B.md" },
  "Ctrl+W then Ctrl+Tab": { keys: ["Control+w", "Control+Tab"], opens: "A.md" },
  "Ctrl+Tab on a tree row": { keys: ["Control+Tab"], opens: "A.md", row: true },
  "Ctrl+Shift+Tab on a tree row": {
    keys: ["Control+Shift+Tab"],
    opens: "B.md",
    row: true,
  },
};
for (const [name, { keys, opens, row }] of Object.entries(switches)) {
  for (const held of [false, true]) {
    test(`keys typed at once after ${name} all go to the note that opens last${held ? ", however late it opens" : ""}`, async ({
      page,
    }) => {
      const notes = { "A.md": "a\n", "B.md": "b\n", "C.md": "c\n" };
      await withNoteOnPage(page, notes, "A.md", async (folder) => {
        await openNote(page, "B.md");
        const editor = await openNote(page, "C.md");
        if (row) await treeItem(page, "C.md").focus();
        else await editor.click();
        const release = held
          ? await holdCommand(page, "get_note_meta", opens)
          : () => {};
        for (const key of keys) await page.keyboard.press(key);
        await page.keyboard.type("x yz", { delay: 40 });
        release();
        await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
          "data-path",
          opens,
        );
        await expect(
          page.locator(".editor-column .cm-content").first(),
        ).toBeFocused();
        await page.keyboard.press("Control+s");
        await expect
          .poll(() => fileText(folder, opens))
          .toBe(`x yz${notes[opens]}`);
        for (const [other, text] of Object.entries(notes))
          if (other !== opens) expect(fileText(folder, other)).toBe(text);
        await expect(
          page.getByText("wasn't typed", { exact: false }),
        ).toHaveCount(0);
        await expect(page.getByRole("dialog")).toHaveCount(0);
      });
    });
  }
}

// Alpha then Beta opened by clicks on their rows; then the keyboard is where the person puts it in
// the tree, and Ctrl+Tab (or Ctrl+Shift+Tab) opens Alpha: the keys typed at once, Ctrl+End among
// them, act in Alpha's text, not on the tree's rows (Ctrl+End on a row went to its last row). In a
// synced channel Beta opens again as the channel takes it, while Alpha opens: the keys wait for Alpha.
const toAnotherRow = (page) => treeItem(page, "Gamma.md").focus();
const fromTree = {
  "the open note's row, just clicked": { key: "Control+Tab" },
  "another row": { key: "Control+Shift+Tab", go: toAnotherRow },
  "another row of a synced channel": {
    key: "Control+Tab",
    go: toAnotherRow,
    synced: true,
  },
  "the tree after a row's delete": {
    key: "Control+Tab",
    go: async (page) => {
      await treeItem(page, "Gamma.md").focus();
      await page.keyboard.press("Delete");
      const dialog = page.getByRole("dialog", { name: /Delete "Gamma"/ });
      await dialog.getByRole("button", { name: "Delete" }).click();
      await expect(dialog).toHaveCount(0);
      await expect(treeItem(page, "Gamma.md")).toHaveCount(0);
    },
  },
  // Enter on a row's rename field, whose rename is still running: the field stays until it lands,
  // and what is typed in it meanwhile changes no name.
  "a row's rename field, its rename running": {
    key: "Control+Tab",
    go: async (page) => {
      const landed = await holdCommand(page, "rename_path", "Gamma.md");
      await treeItem(page, "Gamma.md").focus();
      await page.keyboard.press("F2");
      const field = page.getByRole("textbox", { name: "Rename Gamma" });
      await expect(field).toBeFocused();
      await field.fill("Delta");
      await field.press("Enter");
      return async (folder) => {
        landed();
        await expect
          .poll(() => fileText(folder, "Delta.md"))
          .toBe("gammathree\n");
      };
    },
  },
};
for (const [from, { key, go, synced }] of Object.entries(fromTree)) {
  test(`Ctrl+End and words typed at once after ${key} from ${from} go into the next note's text`, async ({
    page,
    consoleLines,
  }) => {
    const notes = {
      "Alpha.md": "alphaone\n",
      "Beta.md": "betatwo\n",
      "Gamma.md": "gammathree\n",
    };
    const withAlphaOpen = synced
      ? (use) =>
          withSyncedChannel(
            page,
            consoleLines,
            notes,
            "Alpha.md",
            async (folder) => {
              await openNote(page, "Alpha.md");
              await use(folder);
            },
          )
      : (use) => withNoteOnPage(page, notes, "Alpha.md", use);
    await withAlphaOpen(async (folder) => {
      await treeItem(page, "Beta.md").click();
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Beta.md",
      );
      const afterTyping = await go?.(page);
      await page.keyboard.press(key);
      await page.keyboard.press("Control+End");
      await page.keyboard.type(" reloadword ", { delay: 20 });
      await afterTyping?.(folder);
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Alpha.md",
      );
      await expect(
        page.locator(".editor-column .cm-content").first(),
      ).toBeFocused();
      await page.keyboard.press("Control+s");
      await expect
        .poll(() => fileText(folder, "Alpha.md"))
        .toBe("alphaone\n reloadword ");
      expect(fileText(folder, "Beta.md")).toBe(notes["Beta.md"]);
      await expect(
        page.getByText("wasn't typed", { exact: false }),
      ).toHaveCount(0);
    });
  });
}

/** How the two makings go after Ctrl+N twice, typing "Memo\nbody" meanwhile. */
const twice = {
  "at once": async (page) => {
    await page.keyboard.press("Control+n");
    await page.keyboard.press("Control+n");
    await page.keyboard.type("Memo\nbody", { delay: 40 });
  },
  "while the second note is made": async (page) => {
    const release = await holdCommand(page, "create_note", "Untitled 1");
    await page.keyboard.press("Control+n");
    await page.keyboard.press("Control+n");
    await page.keyboard.type("Memo\nbody", { delay: 40 });
    release();
  },
  // The first note is made and waits to open, its title asked for, before the second Ctrl+N.
  "while the first note opens and the second is made": async (page, folder) => {
    const opened = await holdCommand(page, "get_note_meta", "Untitled.md");
    const made = await holdCommand(page, "create_note", "Untitled 1");
    await page.keyboard.press("Control+n");
    await expect.poll(() => fileText(folder, "Untitled.md")).toBe("");
    await page.keyboard.press("Control+n");
    await page.keyboard.type("Me", { delay: 40 });
    opened();
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Untitled.md",
    );
    await page.evaluate(
      () =>
        new Promise((done) =>
          requestAnimationFrame(() => setTimeout(done, 300)),
        ),
    );
    await page.keyboard.type("mo\nbody", { delay: 40 });
    made();
  },
};
for (const [when, makeTwice] of Object.entries(twice)) {
  test(`a name and text typed after Ctrl+N twice ${when} go to the second new note`, async ({
    page,
  }) => {
    await withNoteOnPage(page, NOTES, "Home.md", async (folder, editor) => {
      await starts["the note's text"](page, editor);
      await makeTwice(page, folder);
      await expect.poll(() => fileText(folder, "Memo.md")).toBe("body");
      await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
        "data-path",
        "Memo.md",
      );
      // The first note is made too, and left as it was.
      expect(fileText(folder, "Untitled.md")).toBe("");
      expect(fileText(folder, "Untitled 1.md")).toBe(null);
      expect(fileText(folder, "Home.md")).toBe(NOTES["Home.md"]);
      await expect(
        page.getByText("wasn't typed", { exact: false }),
      ).toHaveCount(0);
    });
  });
}

test("Tab from a new note's title puts the keyboard on Add property, where it stays as the name renames the note", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Home.md", async (folder, editor) => {
    await starts["the note's text"](page, editor);
    await page.keyboard.press("Control+n");
    const title = page.getByRole("textbox", { name: "Note name" });
    await expect(title).toBeFocused();
    await page.keyboard.type("Memo");
    await page.keyboard.press("Tab");
    await page.keyboard.type("body", { delay: 40 });
    await expect.poll(() => fileText(folder, "Memo.md")).toBe("");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Memo.md",
    );
    const add = page.getByRole("button", { name: "Add property" });
    await expect(add).toBeFocused();
    await page.evaluate(
      () =>
        new Promise((done) =>
          requestAnimationFrame(() => setTimeout(done, 300)),
        ),
    );
    await expect(add).toBeFocused();
    await page.keyboard.press("Enter");
    await expect(
      page.getByRole("combobox", { name: "Property name" }),
    ).toBeFocused();
    expect(fileText(folder, "Home.md")).toBe(NOTES["Home.md"]);
  });
});

test("keys typed on Add property while the renamed note's editor draws it again act on it, not on the page", async ({
  page,
}) => {
  await withNoteOnPage(page, NOTES, "Home.md", async (folder, editor) => {
    await starts["the note's text"](page, editor);
    await page.keyboard.press("Control+n");
    await expect(
      page.getByRole("textbox", { name: "Note name" }),
    ).toBeFocused();
    await page.keyboard.type("Memo");
    // Slow frames: the next editor's header, and the button in it, come a while after the old one went.
    await page.evaluate(() => {
      const raf = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (callback) =>
        setTimeout(() => raf(callback), 500);
    });
    await page.keyboard.press("Tab");
    await expect(
      page.getByRole("button", { name: "Add property" }),
    ).toBeFocused();
    // The moment the old editor has gone with its button, looked for often; when the next editor
    // shows the button at once, the keyboard goes straight to it and the keys are typed there.
    await page.evaluate(() => (window.oldButton = document.activeElement));
    await page.waitForFunction(
      () =>
        document.activeElement === document.body ||
        (document.activeElement.matches(".inline-title-add") &&
          document.activeElement !== window.oldButton),
      null,
      { polling: 10 },
    );
    await page.keyboard.press("Enter");
    await page.keyboard.type("status", { delay: 20 });
    await page.keyboard.press("Tab");
    await page.keyboard.type("done", { delay: 20 });
    await page.keyboard.press("Enter");
    await expect
      .poll(() => fileText(folder, "Memo.md"))
      .toBe("---\nstatus: done\n---\n");
    expect(fileText(folder, "Home.md")).toBe(NOTES["Home.md"]);
    await expect(page.getByText("wasn't typed", { exact: false })).toHaveCount(
      0,
    );
  });
});

// Typed in the title while the note is made: "Memo mo", the key, then "x".
const titleKeys = {
  "Control+Backspace": { name: "Memo x", keyboard: "title" },
  Backspace: { name: "Memo mx", keyboard: "title" },
  Delete: { name: "Memo mox", keyboard: "title" },
  ArrowLeft: { name: "Memo mxo", keyboard: "title" },
  "Shift+ArrowLeft": { name: "Memo mx", keyboard: "title" },
  "Shift+Home": { name: "x", keyboard: "title" },
  "Control+a": { name: "x", keyboard: "title" },
  // Ctrl+Z takes the typed name back to the selected "Untitled", and Ctrl+Y brings it again.
  "Control+z": { name: "x", keyboard: "title" },
  "Control+z Control+y": { name: "Memo mox", keyboard: "title" },
  Tab: { name: "Memo mo", keyboard: "Add property", notTyped: "x" },
};
for (const [key, { name, keyboard, notTyped }] of Object.entries(titleKeys)) {
  test(`${key} typed while a new note is made acts in its title and leaves the note left behind alone`, async ({
    page,
  }) => {
    const notes = { "A.md": "one two three" };
    await withNoteOnPage(page, notes, "A.md", async (folder, editor) => {
      // Inside a word, where each key would change the text.
      await starts["the note's text"](page, editor);
      await page.keyboard.press("ArrowLeft");
      await page.keyboard.press("ArrowLeft");
      const release = await holdCommand(page, "create_note", "Untitled");
      await page.keyboard.press("Control+n");
      await page.keyboard.type("Memo mo", { delay: 20 });
      for (const each of key.split(" ")) await page.keyboard.press(each);
      await page.keyboard.type("x");
      release();
      const title = page.getByRole("textbox", { name: "Note name" });
      if (keyboard === "title") {
        await expect(title).toBeFocused();
        await expect(title).toHaveValue(name);
        await page.keyboard.press("Enter");
      } else {
        await expect(
          page.getByRole("button", { name: keyboard }),
        ).toBeFocused();
        await expect(
          page.getByText(`wasn't typed: “${notTyped}”`, { exact: false }),
        ).toBeVisible();
      }
      await expect.poll(() => fileText(folder, `${name}.md`)).toBe("");
      await page.keyboard.press("Control+s");
      expect(fileText(folder, "A.md")).toBe(notes["A.md"]);
      expect(fileText(folder, "Untitled.md")).toBe(null);
    });
  });
}

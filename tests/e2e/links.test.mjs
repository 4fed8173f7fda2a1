// Wiki-links and file embeds in a note open on the real page over a channel of a local workspace:
// `[[` completion by title and by file stem, a link followed to its note, a broken link's offer to
// create it, and picture and PDF embeds drawn from the channel's files.
import { test, expect } from "./fixtures.mjs";
import fs from "node:fs";
import path from "node:path";
import { openNote, treeItem, withNoteOnPage } from "./channelOnPage.mjs";
import { PDF, png } from "./pictures.mjs";
import { holdCommand } from "./pageObjects.mjs";
import { holdableHostEvents } from "./hostEvents.mjs";

const openPath = (page) => page.locator(".editor-column[data-path]");
/** The paths of the open tabs, in order. */
const tabsOn = (page) =>
  page
    .locator(".tab-strip .tab[data-path]")
    .evaluateAll((all) => all.map((tab) => tab.dataset.path));
const fileText = (folder, file) => () =>
  fs.readFileSync(path.join(folder, file), "utf8");

/** Renames the open note through its title field. */
async function renameFromTitle(page, name) {
  const title = page.getByRole("textbox", { name: "Note name" });
  await title.fill(name);
  await title.press("Enter");
}

/** Renames the note at `p` through its tree row's menu. */
async function renameFromTree(page, p, name) {
  await treeItem(page, p).click({ button: "right" });
  await page
    .getByRole("menu")
    .getByRole("menuitem", { name: "Rename" })
    .click();
  const field = page.getByRole("textbox", {
    name: `Rename ${path.basename(p, ".md")}`,
  });
  await field.fill(name);
  await field.press("Enter");
}

async function typeAtEnd(page, editor, text) {
  await editor.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(text);
}

test("[[ offers notes by title and by file stem, both notes of a name in two folders, and choosing writes the link", async ({
  page,
}) => {
  const notes = {
    "Home.md": "See \n",
    "Alpha/Plan.md": "# Plan\n",
    "Beta/Plan.md": "# Plan\n",
    "Roadmap.md": "---\ntitle: Quarterly goals\n---\nText\n",
    "Other.md": "# Other\n",
  };
  await withNoteOnPage(page, notes, "Home.md", async (folder, editor) => {
    const options = page.locator(".cm-tooltip-autocomplete li");
    await typeAtEnd(page, editor, "[[plan");
    await expect(options).toHaveCount(2);
    await expect(options).toHaveText([/^Plan/, /^Plan/]);
    await page.keyboard.press("Escape");

    await page.keyboard.press("Control+a");
    await page.keyboard.press("Backspace");
    await page.keyboard.type("[[quarter");
    await expect(options).toHaveText([/^Roadmap.*Quarterly goals/]);
    await options.first().click();
    await expect.poll(fileText(folder, "Home.md")).toContain("[[Roadmap]]");
    expect(fileText(folder, "Home.md")()).not.toContain("]]]]");
  });
});

test("[[ offers the titles the channel's files hold after they change on disk, in title order", async ({
  page,
}) => {
  const notes = {
    "Home.md": "See \n",
    "Alpha/Plan.md": "# Plan\n",
    "Beta/Plan.md": "# Plan\n",
    "Other.md": "# Other\n",
  };
  await withNoteOnPage(page, notes, "Home.md", async (folder, editor) => {
    const options = page.locator(".cm-tooltip-autocomplete li");
    /** Types `[[plan` on an emptied note until the list holds `expected`. */
    const offered = (expected) =>
      expect(async () => {
        await editor.click();
        await page.keyboard.press("Control+a");
        await page.keyboard.press("Backspace");
        await page.keyboard.type("[[plan");
        await expect(options).toHaveText(expected, { timeout: 1000 });
      }).toPass({ timeout: 20_000 });
    await offered([/^Plan/, /^Plan/]);

    // A title that comes to hold the query sorts after "Plan"; a removed note goes; a new one comes.
    fs.writeFileSync(path.join(folder, "Other.md"), "# Zebra plans\n");
    await offered([/^Plan/, /^Plan/, /^Other.*Zebra plans/]);
    fs.rmSync(path.join(folder, "Beta/Plan.md"));
    fs.writeFileSync(path.join(folder, "Apple plans.md"), "Text\n");
    await offered([/^Apple plans$/, /^Plan/, /^Other.*Zebra plans/]);
  });
});

test("an open [[ list takes a note made meanwhile without a key, keeping the option chosen and the cursor; one closed with Escape or by choosing a note no link can name stays closed", async ({
  page,
}) => {
  const notes = {
    "Home.md": "See\n",
    "Food.md": "Text\n",
    "Foot.md": "Text\n",
    "[Draft] plan.md": "Text\n",
  };
  await withNoteOnPage(page, notes, "Home.md", async (folder, editor) => {
    const options = page.locator(".cm-tooltip-autocomplete li");
    const chosen = page.locator(
      '.cm-tooltip-autocomplete li[aria-selected="true"]',
    );
    /** Makes `file` on disk and waits until the page has read its title. */
    const made = async (file) => {
      const read = page.waitForResponse(
        (r) =>
          r.url().endsWith("/list_note_titles") ||
          (r.url().endsWith("/get_note_meta") &&
            (r.request().postData() ?? "").includes(file)),
      );
      fs.writeFileSync(path.join(folder, file), "Text\n");
      await read;
    };
    /** `made`, after which no list shows, two frames on. */
    const madeOpensNoList = async (file) => {
      await made(file);
      await page.evaluate(
        () =>
          new Promise((r) =>
            requestAnimationFrame(() => requestAnimationFrame(r)),
          ),
      );
      await expect(options).toHaveCount(0);
    };

    // A list showing other notes, its second option chosen.
    await typeAtEnd(page, editor, "[[Foo");
    await expect(options).toHaveText(["Food", "Foot"]);
    // The list takes keys only a moment after it opens (CodeMirror's interaction delay, 75 ms).
    await page.waitForTimeout(300);
    await page.keyboard.press("ArrowDown");
    await expect(chosen).toHaveText("Foot");
    await made("Fool.md");
    await expect(options).toHaveText(["Food", "Fool", "Foot"]);
    await expect(chosen).toHaveText("Foot");
    await page.keyboard.press("Enter");
    await expect.poll(fileText(folder, "Home.md")).toBe("See\n[[Foot]]");

    // An empty list: nothing showed for what was typed.
    await page.keyboard.type("\n[[Zeb");
    await made("Zebra.md");
    await expect(options).toHaveText(["Zebra"]);
    await page.waitForTimeout(300);
    await page.keyboard.press("Enter");
    await expect
      .poll(fileText(folder, "Home.md"))
      .toBe("See\n[[Foot]]\n[[Zebra]]");

    // Closed with Escape: the note made after it opens no list; the next key does.
    await page.keyboard.type("\n[[Foo");
    await expect(options).toHaveText(["Food", "Fool", "Foot"]);
    await page.keyboard.press("Escape");
    await expect(options).toHaveCount(0);
    await madeOpensNoList("Foolish.md");
    await page.keyboard.type("l");
    await expect(options).toHaveText(["Fool", "Foolish"]);

    // Closed by choosing a note no link can name, which writes nothing: the same.
    await page.keyboard.press("Escape");
    await page.keyboard.type("\n[[draft");
    await expect(options).toHaveText([/^\[Draft\] plan.*can't be linked/]);
    await page.waitForTimeout(300);
    await page.keyboard.press("Enter");
    await expect(options).toHaveCount(0);
    await madeOpensNoList("Drafts.md");
    await page.keyboard.type("s");
    await expect(options).toHaveText(["Drafts"]);
  });
});

test("a link opens its note; a broken link offers to create the note, and creating opens it", async ({
  page,
}) => {
  const notes = {
    "Home.md": "Go to [[Roadmap|the plan]] or [[Ideas/Nowhere]].\n",
    "Roadmap.md": "# Roadmap\n",
  };
  await withNoteOnPage(page, notes, "Home.md", async (folder) => {
    await page.locator(".cm-wikilink", { hasText: "the plan" }).click();
    await expect(openPath(page)).toHaveAttribute("data-path", "Roadmap.md");

    await openNote(page, "Home.md");
    await expect(
      page.locator(".cm-wikilink", { hasText: "Nowhere" }),
    ).toBeVisible();
    await page.locator(".cm-wikilink", { hasText: "Nowhere" }).click();
    const notice = page.locator(".toast", {
      hasText: "No note at this link yet.",
    });
    await notice.getByRole("button", { name: "Create it" }).click();
    await expect(openPath(page)).toHaveAttribute(
      "data-path",
      "Ideas/Nowhere.md",
    );
    expect(fs.existsSync(path.join(folder, "Ideas", "Nowhere.md"))).toBe(true);
  });
});

test("from the keyboard alone, Ctrl+Enter on a link made with [[ follows it and on a web link opens it in the browser; off a link it follows nothing", async ({
  page,
}) => {
  const opened = [];
  await page.route(
    (url) => url.pathname.endsWith("open-url"),
    async (route) => {
      opened.push(JSON.parse(route.request().postData() ?? "{}").url);
      await route.fulfill({
        status: 200,
        contentType: "application/json",
        body: "null",
      });
    },
  );
  const notes = {
    "Home.md": "Plain line\nThe [site](https://example.com/x)\n",
    "Roadmap.md": "# Roadmap\n",
  };
  await withNoteOnPage(page, notes, "Home.md", async (folder, editor) => {
    await typeAtEnd(page, editor, "See [[Roadm");
    await expect(page.locator(".cm-tooltip-autocomplete li")).toHaveText([
      /^Roadmap/,
    ]);
    await expect(
      page.locator('.cm-tooltip-autocomplete li[aria-selected="true"]'),
    ).toHaveText(/^Roadmap/);
    // The list takes keys only a moment after it opens (CodeMirror's interaction delay, 75 ms).
    await page.waitForTimeout(300);
    await page.keyboard.press("Enter");
    await expect.poll(fileText(folder, "Home.md")).toContain("See [[Roadmap]]");

    await page.keyboard.press("Control+Home");
    await page.keyboard.press("Control+Enter");
    await expect(openPath(page)).toHaveAttribute("data-path", "Home.md");
    expect(opened).toEqual([]);

    // The key opened a blank line under the first; the web link is on the line below it.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("End");
    await page.keyboard.press("Control+Enter");
    await expect.poll(() => opened).toEqual(["https://example.com/x"]);
    await expect(openPath(page)).toHaveAttribute("data-path", "Home.md");
    await expect
      .poll(fileText(folder, "Home.md"))
      .toBe("Plain line\n\nThe [site](https://example.com/x)\nSee [[Roadmap]]");

    await page.keyboard.press("Control+End");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("Control+Enter");
    await expect(openPath(page)).toHaveAttribute("data-path", "Roadmap.md");
    await expect(page.locator(".editor-column .cm-content")).toBeFocused();
  });
});

// The two ways of following a link, given the link's shown text.
const follows = [
  [
    "a click",
    (page, name) => page.locator(".cm-wikilink", { hasText: name }).click(),
  ],
  ["Ctrl+Enter", (page) => page.keyboard.press("Control+Enter")],
];

/** Puts the cursor just before the `]]` of the link that ends line 1 (or the last line). */
async function cursorInLink(page, editor, last = false) {
  await editor.click();
  if (last) await page.keyboard.press("Control+End");
  else {
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("End");
  }
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowLeft");
}

for (const [how, follow] of follows) {
  // Held while the link is resolved, or after the note shows while its text is read.
  const moments = [
    ["at once", "resolve_wikilink", "Roadmap", async () => {}],
    [
      "once the note shows",
      "read_note",
      "Roadmap.md",
      (page) =>
        expect(openPath(page)).toHaveAttribute("data-path", "Roadmap.md"),
    ],
  ];
  for (const [when, command, text, wait] of moments) {
    test(`keys typed ${when} after ${how} follows a link go to the note it opens, before the keys typed once it shows`, async ({
      page,
    }) => {
      const notes = { "Home.md": "See [[Roadmap]]", "Roadmap.md": "Plan\n" };
      await withNoteOnPage(page, notes, "Home.md", async (folder, editor) => {
        await cursorInLink(page, editor);
        const release = await holdCommand(page, command, text);
        await follow(page, "Roadmap");
        await wait(page);
        await page.keyboard.type("New ");
        release();
        await expect(openPath(page)).toHaveAttribute("data-path", "Roadmap.md");
        await expect(page.locator(".editor-column .cm-content")).toBeFocused();
        await page.keyboard.type("words ");
        await expect(page.locator(".editor-column .cm-content")).toContainText(
          "New words Plan",
        );
        await expect
          .poll(fileText(folder, "Roadmap.md"))
          .toBe("New words Plan\n");
        expect(fileText(folder, "Home.md")()).toBe("See [[Roadmap]]");
      });
    });
  }

  test(`while ${how} follows a link, the keys typed before Escape or a click on the tree and after Escape go to the note it opens, the keys typed in the tree stay there, and a link that opens nothing takes them back`, async ({
    page,
  }) => {
    const notes = {
      "Home.md": "See [[Roadmap]]\nSee [[Nowhere]]",
      "Roadmap.md": "Plan\n",
      "Ideas/One.md": "One\n",
    };
    await withNoteOnPage(page, notes, "Home.md", async (folder, editor) => {
      await cursorInLink(page, editor);
      let release = await holdCommand(page, "resolve_wikilink", "Roadmap");
      await follow(page, "Roadmap");
      await page.keyboard.type("ab");
      await page.keyboard.press("Escape");
      await page.keyboard.type("cd");
      release();
      await expect(openPath(page)).toHaveAttribute("data-path", "Roadmap.md");
      await expect.poll(fileText(folder, "Roadmap.md")).toBe("abcdPlan\n");
      expect(fileText(folder, "Home.md")()).toBe(notes["Home.md"]);

      await page.unrouteAll();
      editor = await openNote(page, "Home.md");
      await cursorInLink(page, editor);
      release = await holdCommand(page, "resolve_wikilink", "Roadmap");
      await follow(page, "Roadmap");
      await page.keyboard.type("ef");
      const ideas = treeItem(page, "Ideas");
      await ideas.click();
      await expect(ideas).toBeFocused();
      await page.keyboard.type("gh");
      release();
      // Roadmap kept its tab, so it opens again with its cursor where the first keys left it.
      await expect.poll(fileText(folder, "Roadmap.md")).toBe("abcdefPlan\n");
      expect(fileText(folder, "Home.md")()).toBe(notes["Home.md"]);

      await page.unrouteAll();
      editor = await openNote(page, "Home.md");
      await cursorInLink(page, editor, true);
      await follow(page, "Nowhere");
      await page.keyboard.type("ij");
      await expect(
        page.locator(".toast", { hasText: "No note at this link yet." }),
      ).toBeVisible();
      await expect
        .poll(fileText(folder, "Home.md"))
        .toBe("See [[Roadmap]]\nSee [[Nowhereij]]");
      await expect(openPath(page)).toHaveAttribute("data-path", "Home.md");
    });
  });
}

test("a link that two notes answer offers both, and opening one opens it", async ({
  page,
}) => {
  const notes = {
    "Home.md": "See [[Plan]].\n",
    "Work/Plan.md": "# Work plan\n",
    "Home life/Plan.md": "# Home plan\n",
  };
  await withNoteOnPage(page, notes, "Home.md", async () => {
    await page.locator(".cm-wikilink", { hasText: "Plan" }).click();
    await expect(
      page.locator(".toast", {
        hasText:
          "More than one note matches this link. Choose one, or write more of its path.",
      }),
    ).toBeVisible();
    const work = page.locator(".toast", { hasText: "Work/Plan.md" });
    await expect(
      page.locator(".toast", { hasText: "Home life/Plan.md" }),
    ).toBeVisible();
    await work.getByRole("button", { name: "Open" }).click();
    await expect(openPath(page)).toHaveAttribute("data-path", "Work/Plan.md");
  });
});

test("a picture embed shows the picture at its width, and anew when the file changes; a PDF embed shows in a frame; a note link with ! stays a link", async ({
  page,
}) => {
  const pdfAnswer = page.waitForResponse(
    (r) =>
      r.url().includes("/files/") &&
      r.headers()["content-type"]?.includes("pdf"),
  );
  const notes = {
    "Home.md":
      "Picture ![[cat.png|120]]\n\nFile ![[doc.pdf]]\n\nNote ![[Plan]]\n\nSound ![[song.mp3]]\n",
    "pics/cat.png": png(40, 30),
    "doc.pdf": PDF,
    "Plan.md": "# Plan\n",
  };
  await withNoteOnPage(page, notes, "Home.md", async (folder, editor) => {
    const picture = page.locator(".cm-file-embed img.cm-md-img");
    await expect(picture).toHaveAttribute("alt", "cat.png");
    await expect(picture).toHaveAttribute("width", "120");
    await expect
      .poll(() => picture.evaluate((img) => img.naturalWidth))
      .toBe(40);
    const frame = page.locator(
      ".cm-file-embed .cm-md-pdf iframe.cm-md-pdf-frame",
    );
    await expect(frame).toHaveAttribute("src", /^\/files\//);
    expect((await pdfAnswer).status()).toBe(200);
    await expect(page.locator(".cm-wikilink")).toHaveText("Plan");
    await expect(editor).toContainText("![[song.mp3]]");

    // The picture changes on disk while the note is open: the embed is drawn from the new file.
    fs.writeFileSync(path.join(folder, "pics", "cat.png"), png(60, 30));
    await expect
      .poll(() => picture.evaluate((img) => img.naturalWidth), {
        timeout: 20_000,
      })
      .toBe(60);
  });
});

test("a picture file opens in the picture preview, whatever the case of its extension", async ({
  page,
}) => {
  await withNoteOnPage(
    page,
    { "Home.md": "x\n", "pics/Cat.JPG": png(4, 4) },
    "Home.md",
    async () => {
      await treeItem(page, "pics").click();
      await treeItem(page, "pics/Cat.JPG").click();
      await expect(
        page.locator(".file-preview.file-preview-image img.file-preview-img"),
      ).toHaveAttribute("alt", "Cat.JPG");
    },
  );
});

test("renaming a note in a kept channel, from its title or from the tree, rewrites the links that reach it, and they follow", async ({
  page,
}) => {
  const notes = {
    "Home.md": "See [[Old name]], [[Old name#Part|that]] and `[[Old name]]`.\n",
    "Old name.md": "# Old\n",
    "Other.md": "[[Old name]] too\n",
  };
  await withNoteOnPage(page, notes, "Old name.md", async (folder) => {
    await renameFromTitle(page, "New name");
    await expect
      .poll(fileText(folder, "Home.md"))
      .toBe("See [[New name]], [[New name#Part|that]] and `[[Old name]]`.\n");
    // The linking notes are rewritten one after another: Other.md may come a moment after Home.md.
    await expect.poll(fileText(folder, "Other.md")).toBe("[[New name]] too\n");
    expect(fs.existsSync(path.join(folder, "Old name.md"))).toBe(false);
    // The renamed note's editor is drawn again at its new name, and the tree shows the new name in
    // place of the old, before another note is opened.
    await expect(openPath(page)).toHaveAttribute("data-path", "New name.md");
    await expect(treeItem(page, "New name.md")).toBeVisible();
    await expect(treeItem(page, "Old name.md")).toHaveCount(0);

    await openNote(page, "Home.md");
    await page.locator(".cm-wikilink", { hasText: "that" }).click();
    await expect(openPath(page)).toHaveAttribute("data-path", "New name.md");

    // Renamed from the tree while a linking note is open: its editor takes the new link in too.
    await openNote(page, "Home.md");
    await renameFromTree(page, "New name.md", "Third name");
    await expect
      .poll(fileText(folder, "Other.md"))
      .toBe("[[Third name]] too\n");
    await expect(page.locator(".editor-column .cm-content")).toContainText(
      "Third name",
    );
    await expect
      .poll(fileText(folder, "Home.md"))
      .toBe(
        "See [[Third name]], [[Third name#Part|that]] and `[[Old name]]`.\n",
      );
    await openNote(page, "Other.md");
    await page.locator(".cm-wikilink", { hasText: "Third name" }).click();
    await expect(openPath(page)).toHaveAttribute("data-path", "Third name.md");
  });
});

for (const [by, rename] of [
  ["its title", (page) => renameFromTitle(page, "New name")],
  ["the tree", (page) => renameFromTree(page, "Old name.md", "New name")],
])
  test(`another note opened while a rename from ${by} rewrites the links opens, and the renamed note keeps its tab at its new name`, async ({
    page,
  }) => {
    const notes = {
      "Home.md": "See [[Old name]]\n",
      "Old name.md": "# Old\n",
      "Other.md": "[[Old name]] too\n",
      "Third.md": "# Third\n",
    };
    // The host's reports of the files' changes come late, as on a busy machine.
    const reports = await holdableHostEvents(page, "files-changed");
    await withNoteOnPage(
      page,
      notes,
      "Old name.md",
      async (folder, _editor, server) => {
        const tabs = () => tabsOn(page);
        const releaseWrite = await holdCommand(page, "write_note", "Other.md");
        await reports.hold();
        await rename(page);
        // The file has moved and the rewrite of the links is under way (Other.md's write waits).
        await expect
          .poll(fileText(folder, "Home.md"))
          .toBe("See [[New name]]\n");
        expect(fs.existsSync(path.join(folder, "Old name.md"))).toBe(false);
        // The host's index has seen the move: nothing is known at the old name any more.
        await expect
          .poll(() => server.ok("get_note_meta", { path: "Old name.md" }))
          .toBe(null);

        await treeItem(page, "Third.md").click();
        await expect(openPath(page)).toHaveAttribute("data-path", "Third.md");
        // The reports reach the page while the rewrite still runs: the tab of the note that left the
        // screen is taken on where its file went, not dropped as a file deleted on disk.
        await expect
          .poll(() =>
            page.evaluate(() => window.__hostEventsHeld.waiting.length),
          )
          .toBeGreaterThan(0);
        await reports.release();
        await expect.poll(tabs).not.toContain("Old name.md");
        releaseWrite();
        await expect
          .poll(fileText(folder, "Other.md"))
          .toBe("[[New name]] too\n");
        await expect.poll(tabs).toEqual(["New name.md", "Third.md"]);
        await expect(openPath(page)).toHaveAttribute("data-path", "Third.md");
        await page
          .locator('.tab-strip [role="tab"][title="New name.md"]')
          .click();
        await expect(openPath(page)).toHaveAttribute(
          "data-path",
          "New name.md",
        );
      },
    );
  });

test("a note made at the name a tree rename freed, while the rewrite of the links runs, keeps its tab and the pane", async ({
  page,
}) => {
  const notes = {
    "Home.md": "# Home\n",
    "Untitled.md": "# Old\n",
    "Other.md": "[[Untitled]] too\n",
  };
  // No host report reads the tree or the titles meanwhile: the titles read after the rewrite are the rename's.
  const reports = await holdableHostEvents(page, "files-changed");
  await withNoteOnPage(page, notes, "Untitled.md", async (folder) => {
    const tabs = () => tabsOn(page);
    const releaseWrite = await holdCommand(page, "write_note", "Other.md");
    await reports.hold();
    await renameFromTree(page, "Untitled.md", "New name");
    // The file has moved and the rewrite of the links waits on Other.md's write.
    await expect.poll(tabs).toEqual(["New name.md"]);
    expect(fs.existsSync(path.join(folder, "Untitled.md"))).toBe(false);
    await page.keyboard.press("Control+n");
    await expect(openPath(page)).toHaveAttribute("data-path", "Untitled.md");
    await expect.poll(tabs).toEqual(["New name.md", "Untitled.md"]);
    const titlesRead = page.waitForRequest(/\/ipc\/list_note_titles$/);
    releaseWrite();
    await expect.poll(fileText(folder, "Other.md")).toBe("[[New name]] too\n");
    await titlesRead;
    await expect.poll(tabs).toEqual(["New name.md", "Untitled.md"]);
    await expect(openPath(page)).toHaveAttribute("data-path", "Untitled.md");
    await reports.release();
  });
});

test("a kept note renamed to a name another folder holds keeps its links reaching it, through its folder", async ({
  page,
}) => {
  const notes = {
    "Home.md": "See [[Old]] and [[Old#Part|that]].\n",
    "a/Old.md": "# Old\n",
    "b/New.md": "# Another\n",
  };
  await withNoteOnPage(page, notes, "a/Old.md", async (folder) => {
    await renameFromTitle(page, "New");
    await expect
      .poll(fileText(folder, "Home.md"))
      .toBe("See [[a/New]] and [[a/New#Part|that]].\n");
    expect(fileText(folder, "b/New.md")()).toBe("# Another\n");

    await openNote(page, "Home.md");
    await page.locator(".cm-wikilink", { hasText: "a/New" }).click();
    await expect(openPath(page)).toHaveAttribute("data-path", "a/New.md");
  });
});

/** "Old.md" and the notes `linking`, each holding `text`. */
const oldAndLinking = (linking, text) => ({
  "Old.md": "# Old\n",
  ...Object.fromEntries(linking.map((name) => [name, text])),
});

/** Keeps every toast text the page shows in `window.__toasts`: a notice may come and go between two looks. */
const keepToastTexts = (page) =>
  page.evaluate(() => {
    window.__toasts = [];
    new MutationObserver(() => {
      for (const toast of document.querySelectorAll(".toast-text"))
        window.__toasts.push(toast.textContent);
    }).observe(document.body, {
      childList: true,
      subtree: true,
      characterData: true,
    });
  });

test("renaming a kept note that many notes link to rewrites them all, with a notice while it does", async ({
  page,
}) => {
  const linking = Array.from(
    { length: 30 },
    (_, i) => `refs/Linking ${String(i).padStart(2, "0")}.md`,
  );
  const notes = oldAndLinking(linking, "To [[Old|there]].\n");
  await withNoteOnPage(page, notes, "Old.md", async (folder) => {
    await keepToastTexts(page);
    await renameFromTitle(page, "New");
    for (const name of linking)
      await expect.poll(fileText(folder, name)).toBe("To [[New|there]].\n");
    expect(await page.evaluate(() => window.__toasts)).toContain(
      "Updating the links in 30 notes…",
    );
    await expect(
      page.locator(".toast-text", { hasText: "Updating the links" }),
    ).toHaveCount(0);
  });
});

test("renaming a kept note that hundreds of notes link to tells how far the rewrite of their links has come", async ({
  page,
}) => {
  const linking = Array.from({ length: 400 }, (_, i) => `refs/Linking ${i}.md`);
  const notes = oldAndLinking(linking, "To [[Old]].\n");
  await withNoteOnPage(page, notes, "Old.md", async (folder) => {
    await keepToastTexts(page);
    await renameFromTitle(page, "New");
    for (const name of linking)
      await expect
        .poll(fileText(folder, name), { timeout: 60_000 })
        .toBe("To [[New]].\n");
    const told = await page.evaluate(() => window.__toasts);
    const shares = told
      .map(
        (text) => /^Updating the links in 400 notes… (\d+)%$/.exec(text)?.[1],
      )
      .filter((share) => share !== undefined)
      .map(Number);
    expect(shares.length, told.join(" | ")).toBeGreaterThan(0);
    expect(shares).toEqual([...shares].sort((a, b) => a - b));
    expect(Math.max(...shares)).toBeLessThan(100);
  });
});

test("the open note renamed from the tree while the links of thousands of notes follow it is renamed once, with no failure told", async ({
  page,
}) => {
  test.slow();
  // Long enough that the renamed note opens again, taking the focus, before the rename has ended.
  const linking = Array.from(
    { length: 2000 },
    (_, i) => `refs/Linking ${i}.md`,
  );
  const notes = oldAndLinking(linking, "To [[Old]].\n");
  await withNoteOnPage(page, notes, "Old.md", async (folder) => {
    await keepToastTexts(page);
    const toggle = page
      .getByRole("region", { name: "Backlinks" })
      .getByRole("button", { name: /^Backlinks/ });
    await expect(toggle).toHaveText(/Backlinks\s*\d+/, { timeout: 30_000 });
    await toggle.click();
    await renameFromTree(page, "Old.md", "New");
    for (const name of linking)
      await expect
        .poll(fileText(folder, name), { timeout: 60_000 })
        .toBe("To [[New]].\n");
    await expect(openPath(page)).toHaveAttribute("data-path", "New.md");
    await expect(treeItem(page, "New.md")).toBeVisible();
    expect(fs.existsSync(path.join(folder, "Old.md"))).toBe(false);
    expect(fileText(folder, "New.md")()).toBe("# Old\n");
    const told = await page.evaluate(() => window.__toasts);
    expect(
      told.filter((text) => !text.startsWith("Updating the links")),
    ).toEqual([]);
  });
});

test("[[ links a note whose file name holds # or brackets through its title, and the link opens it; one with no such title is offered as not linkable", async ({
  page,
}) => {
  const notes = {
    "Home.md": "See \n",
    "C# notes.md": "# C sharp notes\n",
    "[Draft] plan.md": "# Draft plan\n",
    "Odd [x].md": "Text\n",
  };
  await withNoteOnPage(page, notes, "Home.md", async (folder, editor) => {
    const options = page.locator(".cm-tooltip-autocomplete li");
    const cases = [
      ["[[c#", "C sharp notes", "C# notes.md"],
      ["[[draft", "Draft plan", "[Draft] plan.md"],
    ];
    for (const [typed, link, file] of cases) {
      await typeAtEnd(page, editor, typed);
      await expect(options).toHaveCount(1);
      await options.first().click();
      await expect.poll(fileText(folder, "Home.md")).toContain(`[[${link}]]`);
      await page.keyboard.press("Enter");
      await page.locator(".cm-wikilink", { hasText: link }).click();
      await expect(openPath(page)).toHaveAttribute("data-path", file);
      await openNote(page, "Home.md");
    }

    await typeAtEnd(page, editor, "[[odd");
    await expect(options).toHaveText([/^Odd \[x\].*its name can't be linked/]);
    await options.first().click();
    await expect(options).toHaveCount(0);
    await expect.poll(fileText(folder, "Home.md")).toContain("[[odd");
    expect(fileText(folder, "Home.md")()).not.toContain("Odd [x]");
  });
});

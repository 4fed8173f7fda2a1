// The note header of a note open on the real page over a channel of a local workspace: the
// properties panel edits the file's frontmatter, and the inline title renames the file or says
// which name rule a title breaks.
import { test, expect, checkInBothThemes } from "./fixtures.mjs";
import { readFile } from "./tablesAndProperties.mjs";
import { openNote, withNoteOnPage } from "./channelOnPage.mjs";
import fs from "node:fs";
import path from "node:path";

// The person left the properties panel open on an earlier visit (it starts folded on a new page).
const panelLeftOpen = (page) =>
  page.addInitScript(() => localStorage.setItem("context.propertiesMode", "visible"));

test("editing a property in the panel changes only its text in the file", async ({
  page,
}) => {
  const note =
    '---\n# kept as written\nstatus: draft # why\ntags: [a, "b, c"]\ncount: 3\n---\nBody\n';
  await panelLeftOpen(page);
  await withNoteOnPage(page, {
    "Plan.md": note,
  }, "Plan.md", async (root) => {
    const panel = page.getByRole("table", { name: "Note properties" });
    await expect(panel.getByRole("row")).toHaveCount(3);
    await expect(page.locator(".prop-fold")).toContainText("Properties · 3");

    const status = panel.getByRole("combobox", { name: "Value of status" });
    await status.fill("done");
    await status.press("Enter");
    await expect
      .poll(readFile(root, "Plan.md"))
      .toBe(note.replace("status: draft", "status: done"));

    const chips = panel.getByRole("combobox", { name: "Add to tags" });
    await chips.fill("d");
    await chips.press("Enter");
    await expect
      .poll(readFile(root, "Plan.md"))
      .toContain('tags: [a, "b, c", d]\n');

    // A number turned into text is written quoted, so a YAML reader keeps it a text; the type is stored.
    await panel
      .getByRole("combobox", { name: "Type of count" })
      .selectOption("text");
    await expect
      .poll(readFile(root, "Plan.md"))
      .toContain('count: "3"\n---\nBody\n');
    const types = path.join(root, ".context", "types.json");
    await expect
      .poll(
        () =>
          fs.existsSync(types) &&
          JSON.parse(fs.readFileSync(types, "utf8")).types,
      )
      .toEqual({
        count: "text",
      });
    expect(readFile(root, "Plan.md")()).toContain(
      "# kept as written\nstatus: done # why\n",
    );
  });
});

test("frontmatter the panel cannot show stays text under the banner", async ({
  page,
}) => {
  const note = "---\nkey: {a: 1}\n---\nBody\n";
  await panelLeftOpen(page);
  await withNoteOnPage(page, { "Odd.md": note }, "Odd.md", async (root) => {
    await expect(page.locator(".cm-fm-banner")).toContainText(
      "Properties can't be shown",
    );
    await expect(page.locator(".cm-fm-invalid")).toHaveCount(3);
    await expect(page.locator(".prop-panel")).toHaveCount(0);
    expect(readFile(root, "Odd.md")()).toBe(note);
  });
});

test("adding a property to a note without frontmatter writes the block", async ({
  page,
}) => {
  await panelLeftOpen(page);
  await withNoteOnPage(page, {
    "Bare.md": "Just text\n",
  }, "Bare.md", async (root) => {
    await page.locator(".cm-note-title").hover();
    await page.getByRole("button", { name: "Add property" }).click();
    await expect
      .poll(readFile(root, "Bare.md"))
      .toBe('---\nproperty: ""\n---\nJust text\n');
    await expect(
      page.getByRole("combobox", { name: "Property name" }),
    ).toBeFocused();
  });
});

test("Mod+; in the title with the properties folded opens them on the new property's name", async ({
  page,
}) => {
  // The properties start folded on a new page.
  const note = "---\nstatus: draft\n---\nBody\n";
  await withNoteOnPage(page, { "Pears.md": note }, "Pears.md", async (root) => {
    await expect(page.locator(".prop-panel")).toHaveCount(0);
    await page.getByRole("textbox", { name: "Note name" }).focus();
    await page.keyboard.press("Control+;");
    const name = page
      .getByRole("combobox", { name: "Property name" })
      .last();
    await expect(name).toBeFocused();
    await expect(name).toHaveValue("property");
    await page.keyboard.press("Control+a");
    await page.keyboard.type("colour");
    await page.keyboard.press("Enter");
    await expect
      .poll(readFile(root, "Pears.md"))
      .toBe('---\nstatus: draft\ncolour: ""\n---\nBody\n');
    expect(fs.existsSync(path.join(root, "colour.md"))).toBe(false);
  });
});

test("keys move between the text, the properties and the title, and fold the panel", async ({
  page,
}) => {
  const note = "---\nfirst: 1\nsecond: two\n---\nBody\n";
  await panelLeftOpen(page);
  await withNoteOnPage(page, { "Keys.md": note }, "Keys.md", async (root) => {
    await page.locator(".cm-line", { hasText: "Body" }).click();
    await page.keyboard.press("ArrowUp");
    await expect(
      page.getByRole("combobox", { name: "Value of second" }),
    ).toBeFocused();
    await page.keyboard.press("ArrowUp");
    await expect(
      page.getByRole("spinbutton", { name: "Value of first" }),
    ).toBeFocused();
    await page.keyboard.press("ArrowUp");
    const title = page.getByRole("textbox", { name: "Note name" });
    await expect(title).toBeFocused();
    await page.keyboard.press("ArrowDown");
    await expect(
      page.getByRole("spinbutton", { name: "Value of first" }),
    ).toBeFocused();

    // Mod+Backspace in a row removes the property.
    await page
      .getByRole("combobox", { name: "Value of second" })
      .press("Control+Backspace");
    await expect
      .poll(readFile(root, "Keys.md"))
      .toBe("---\nfirst: 1\n---\nBody\n");

    const fold = page.locator(".prop-fold");
    await expect(fold).toHaveAttribute("aria-expanded", "true");
    await fold.click();
    await expect(page.locator(".prop-panel")).toHaveCount(0);
    await expect(page.locator(".prop-fold-note")).toHaveText(
      "Folded on every note until you open them again.",
    );
    await fold.click();
    await expect(page.locator(".prop-panel")).toHaveCount(1);
  });
});

test("typing a new title renames the file", async ({ page }) => {
  await withNoteOnPage(page, {
    "Old name.md": "Text\n",
  }, "Old name.md", async (root) => {
    const title = page.getByRole("textbox", { name: "Note name" });
    await expect(title).toHaveValue("Old name");
    await title.fill("New name");
    await title.press("Enter");
    await expect
      .poll(() => fs.existsSync(path.join(root, "New name.md")))
      .toBe(true);
    expect(fs.existsSync(path.join(root, "Old name.md"))).toBe(false);
    expect(readFile(root, "New name.md")()).toBe("Text\n");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", "New name.md");
    await expect(title).toHaveValue("New name");
  });
});

test("at 800 px a long title shows whole on more lines, outside the note's text; ArrowDown and Enter still go to the body, and Enter renames", async ({
  page,
}, testInfo) => {
  await page.setViewportSize({ width: 800, height: 600 });
  const long = "A rather long title about the harbour boats and the winter tides";
  await withNoteOnPage(page, { [`${long}.md`]: "Text\n" }, `${long}.md`, async (root) => {
    const title = page.getByRole("textbox", { name: "Note name" });
    await expect(title).toHaveValue(long);
    const shape = () =>
      title.evaluate((field) => ({
        lines: Math.round(field.clientHeight / parseFloat(getComputedStyle(field).lineHeight)),
        cut: field.scrollWidth > field.clientWidth || field.scrollHeight > field.clientHeight,
        inside: field.getBoundingClientRect().right <= field.closest(".cm-editor").getBoundingClientRect().right,
      }));
    expect(await shape()).toEqual({ lines: expect.any(Number), cut: false, inside: true });
    expect((await shape()).lines).toBeGreaterThan(1);
    // The title is no part of the note's text, and looking changed nothing on disk.
    const content = page.locator(".cm-content");
    await expect(content).toContainText("Text");
    expect(await content.evaluate((c) => c.textContent)).not.toContain("harbour");
    await checkInBothThemes(page, testInfo, ".cm-note-title", "wrapped-title");

    // Wrapped, the field still gives ArrowDown to the body at once, and ArrowUp brings it back.
    await title.focus();
    await title.press("Control+Home");
    await title.press("ArrowDown");
    await expect(title).not.toBeFocused();
    await page.keyboard.press("ArrowUp");
    await expect(title).toBeFocused();
    await page.keyboard.press("Escape");
    await page.locator(".cm-line", { hasText: "Text" }).click();
    await page.waitForTimeout(500);
    expect(fs.readdirSync(root).filter((n) => n.endsWith(".md"))).toEqual([`${long}.md`]);
    expect(readFile(root, `${long}.md`)()).toBe("Text\n");

    // Short again it is one line; a pasted line break becomes a space, and Enter renames and
    // leaves the keys in the body.
    await title.fill("Short");
    await expect.poll(async () => (await shape()).lines).toBe(1);
    await title.press("End");
    await page.keyboard.insertText(" and\ntides");
    await expect(title).toHaveValue("Short and tides");
    await title.press("Enter");
    await expect.poll(() => fs.existsSync(path.join(root, "Short and tides.md"))).toBe(true);
    await expect(title).not.toBeFocused();
    await page.keyboard.type("Typed ");
    await expect.poll(readFile(root, "Short and tides.md")).toBe("Typed Text\n");
    expect(await content.evaluate((c) => c.textContent)).not.toContain("tides");
  });
});

test("a title that breaks a name rule shows the rule and renames nothing", async ({
  page,
}) => {
  await withNoteOnPage(page, {
    "Plan.md": "Text\n",
    "Taken.md": "Other\n",
  }, "Plan.md", async (root) => {
    const title = page.getByRole("textbox", { name: "Note name" });
    const warning = page.getByRole("alert");
    for (const [typed, message] of [
      ["a:b", "A name can't contain a colon (:)."],
      [".hidden", "A name can't start with a dot."],
      ["con", '"con" is a name Windows keeps for itself.'],
      ["x".repeat(101), "That name is too long."],
      ["Taken", 'A note called "Taken" already exists here.'],
      ["  ", "A note needs a name."],
    ]) {
      await title.fill(typed);
      await title.press("Enter");
      await expect(warning).toHaveText(message);
      await expect(title).toBeFocused();
    }
    expect(
      fs
        .readdirSync(root)
        .filter((f) => f.endsWith(".md"))
        .sort(),
    ).toEqual(["Plan.md", "Taken.md"]);
    await title.press("Escape");
    await expect(title).toHaveValue("Plan");
  });
});

test("a property's name field offers the keys the channel's notes use", async ({ page }) => {
  await panelLeftOpen(page);
  const notes = { "Plan.md": "---\nstatus: draft\n---\nBody\n", "Other.md": "---\nowner: Ana\n---\n" };
  await withNoteOnPage(page, notes, "Plan.md", async () => {
    const offered = page.locator('datalist[id^="prop-keys-"]').first().locator("option");
    await expect.poll(() => offered.evaluateAll((options) => options.map((o) => o.value).sort())).toEqual(["owner", "status"]);
  });
});

test("a list item removed by its × leaves the keyboard in the list's field, and the file loses only that item", async ({
  page,
}) => {
  const note = "---\ntags: [a, b]\n---\nBody\n";
  await panelLeftOpen(page);
  await withNoteOnPage(page, { "Plan.md": note }, "Plan.md", async (root) => {
    const panel = page.getByRole("table", { name: "Note properties" });
    await panel.getByRole("button", { name: "Remove a" }).focus();
    await page.keyboard.press("Enter");
    await expect.poll(readFile(root, "Plan.md")).toBe("---\ntags: [b]\n---\nBody\n");
    await expect(panel.getByRole("combobox", { name: "Add to tags" })).toBeFocused();
    await page.keyboard.type("c");
    await page.keyboard.press("Enter");
    await expect.poll(readFile(root, "Plan.md")).toBe("---\ntags: [b, c]\n---\nBody\n");
  });
});

test("keys typed after the title's Enter while the rename runs long land in the body, however long it runs", async ({
  page,
}) => {
  test.slow();
  await withNoteOnPage(page, { "Old name.md": "Text\n" }, "Old name.md", async (root) => {
    // The rename waits on the host the way a rewrite of many notes' links does.
    await page.route(/\/ipc\/rename_path$/, async (route) => {
      await new Promise((done) => setTimeout(done, 14_000));
      await route.continue();
    });
    const title = page.getByRole("textbox", { name: "Note name" });
    await title.fill("Renamed");
    await title.press("Enter");
    await page.waitForTimeout(1000);
    await page.keyboard.type("abc", { delay: 20 });
    await page.waitForTimeout(11_000);
    await page.keyboard.type("xyz", { delay: 20 });
    await expect
      .poll(() => fs.existsSync(path.join(root, "Renamed.md")), { timeout: 30_000 })
      .toBe(true);
    await expect.poll(readFile(root, "Renamed.md")).toBe("abcxyzText\n");
    await expect(title).toHaveValue("Renamed");
    await expect(page.getByText("wasn't typed", { exact: false })).toHaveCount(0);
  });
});

// Holds the host's answers to renames until the answer it gives is called, as a stuck disk or a
// long rewrite of links holds them.
async function holdRenames(page) {
  let release;
  const answered = new Promise((done) => (release = done));
  await page.route(/\/ipc\/rename_path$/, async (route) => {
    await answered;
    await route.continue();
  });
  return release;
}

// The person moves the keyboard into the note (a click, a key) while its rename from the title
// runs: the keys typed before go to the body's first line at once, the later ones where the
// person put them, also while the rename does not answer.
for (const { place, note, move, keys = [], saved } of [
  {
    place: "the end of the body's last line",
    note: "First line\nLast line\n",
    move: [(page) => page.locator(".cm-line", { hasText: "Last line" }).click(), "End"],
    saved: "abcFirst line\nLast line tail\n",
  },
  {
    place: "the body's first line reached by ArrowDown",
    note: "First line\nLast line\n",
    move: ["ArrowDown"],
    saved: "abc tailFirst line\nLast line\n",
  },
  {
    place: "a property's value",
    note: "---\nstatus: draft\n---\nBody\n",
    move: [
      (page) =>
        page.getByRole("table", { name: "Note properties" }).getByRole("combobox", { name: "Value of status" }).click(),
      "End",
    ],
    keys: ["Enter"],
    saved: "---\nstatus: draft tail\n---\nabcBody\n",
  },
]) {
  test(`keys typed at ${place} while the title's rename runs land there, and the ones typed before in the body`, async ({
    page,
  }) => {
    await panelLeftOpen(page);
    await withNoteOnPage(page, { "Old name.md": note }, "Old name.md", async (root, editor) => {
      const release = await holdRenames(page);
      const title = page.getByRole("textbox", { name: "Note name" });
      await title.fill("Renamed");
      await title.press("Enter");
      await page.keyboard.type("abc", { delay: 20 });
      for (const step of move) await (typeof step === "string" ? page.keyboard.press(step) : step(page));
      await page.keyboard.type(" tail", { delay: 20 });
      for (const key of keys) await page.keyboard.press(key);
      await expect.poll(readFile(root, "Old name.md")).toBe(saved);
      await expect(editor).toContainText("abc");
      release();
      await expect.poll(() => fs.existsSync(path.join(root, "Renamed.md"))).toBe(true);
      await expect.poll(readFile(root, "Renamed.md")).toBe(saved);
      await expect(page.getByText("wasn't typed", { exact: false })).toHaveCount(0);
    });
  });
}

test("keys held for a note renamed from its title go into it, not into another note opened meanwhile", async ({ page }) => {
  await withNoteOnPage(page, { "Old name.md": "Text\n", "Other.md": "Other\n" }, "Old name.md", async (root) => {
    const release = await holdRenames(page);
    const title = page.getByRole("textbox", { name: "Note name" });
    await title.fill("Renamed");
    await title.press("Enter");
    await page.keyboard.type("abc", { delay: 20 });
    await page.locator('.sidebar-tree-wrap [role="treeitem"][data-path="Other.md"]').click();
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", "Other.md");
    const renamed = page.waitForResponse(/\/ipc\/rename_path$/);
    release();
    await renamed;
    // The renamed note takes them once the rename has landed; each one's editor, opened after it,
    // shows its own text (a wrong save would reach the disk only later).
    await expect.poll(readFile(root, "Renamed.md")).toBe("abcText\n");
    await expect((await openNote(page, "Renamed.md")).locator(".cm-line")).toHaveText(["abcText", ""]);
    await expect((await openNote(page, "Other.md")).locator(".cm-line")).toHaveText(["Other", ""]);
    expect(readFile(root, "Other.md")()).toBe("Other\n");
    await expect(page.getByText("wasn't typed", { exact: false })).toHaveCount(0);
  });
});

// A new note made from the keyboard on a real channel: Ctrl+N makes "Untitled" with its title
// focused and selected, the typed name renames the file, and Enter moves to the body.
import fs from "node:fs";
import path from "node:path";
import { test, expect, hostLog } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { channelOnPage, openNote, withNoteOnPage } from "./channelOnPage.mjs";

/** A channel holding Harbour.md on the page, Ctrl+N pressed: `use` gets the folder, the title and the host. */
async function withNewNote(page, use) {
  const server = await startServe();
  try {
    const folder = await channelOnPage(page, server, {
      "Harbour.md": "# Harbour\n",
    });
    await page.keyboard.press("Control+n");
    const title = page.getByRole("textbox", { name: "Note name" });
    await expect(title).toBeFocused();
    await expect(title).toHaveValue("Untitled");
    expect(fs.existsSync(path.join(folder, "Untitled.md"))).toBe(true);
    await use(folder, title, server);
  } finally {
    await server.stop();
  }
}

const fileText = (file) =>
  fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null;

test("Ctrl+N, a name, Enter and text make a named note on disk without the mouse", async ({
  page,
}) => {
  await withNewNote(page, async (folder) => {
    await page.keyboard.type("Tides");
    await page.keyboard.press("Enter");
    await expect(
      page.locator(".editor-column[data-path] .cm-content"),
    ).toBeFocused();
    await page.keyboard.type("Links to [[Harbour]].");
    await expect
      .poll(() => fileText(path.join(folder, "Tides.md")))
      .toBe("Links to [[Harbour]].");
    expect(fs.existsSync(path.join(folder, "Untitled.md"))).toBe(false);
  });
});

test("text typed at once after the name's Enter lands in the renamed note, none of it lost", async ({
  page,
}) => {
  await withNewNote(page, async (folder, title) => {
    // No wait between the Enter and the text: the keys come while the rename is under way.
    await page.keyboard.type("Moorings\nBoats tie up near [[Harbour]].", {
      delay: 15,
    });
    await expect
      .poll(() => fileText(path.join(folder, "Moorings.md")))
      .toBe("Boats tie up near [[Harbour]].");
    await expect(title).toHaveValue("Moorings");
    expect(fs.existsSync(path.join(folder, "Untitled.md"))).toBe(false);
  });
});

test("a new note named as soon as it opens asks nothing of the name it left: the host logs no error", async ({
  page,
}) => {
  const server = await startServe();
  try {
    const folder = await channelOnPage(page, server, { "Harbour.md": "# Harbour\n" });
    await openNote(page, "Harbour.md");
    await page.keyboard.press("Control+n");
    const title = page.getByRole("textbox", { name: "Note name" });
    await expect(title).toBeFocused();
    await page.keyboard.type("Fresh\n");
    await page.keyboard.type("body");
    await expect.poll(() => fileText(path.join(folder, "Fresh.md"))).toBe("body");
    await expect(title).toHaveValue("Fresh");
    // Its closing under the old name came within the merge it had asked for as it opened.
    await page.waitForTimeout(2_000);
    expect(hostLog(server.home)).not.toContain("[ERROR]");
  } finally {
    await server.stop();
  }
});

test("words typed into a new note renamed again from its title at once are in the renamed file", async ({
  page,
}) => {
  await withNewNote(page, async (folder, title) => {
    await page.keyboard.type("Moorings\n Boats tie up here. ", { delay: 5 });
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Moorings.md",
    );
    // Renamed before the first words were saved: the renamed file was left empty.
    await title.fill("Berths");
    await title.press("Enter");
    await expect
      .poll(() => fileText(path.join(folder, "Berths.md")))
      .toBe(" Boats tie up here. ");
    expect(fs.existsSync(path.join(folder, "Moorings.md"))).toBe(false);
  });
});

test("words typed before a rename are in the renamed file when Ctrl+N follows the rename at once", async ({
  page,
}) => {
  const notes = { "Alpha.md": "Alpha.\n", "Text.md": "Some text.\n" };
  await withNoteOnPage(page, notes, "Text.md", async (folder, editor) => {
    await editor.focus();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" Shore words. ", { delay: 5 });
    const title = page.getByRole("textbox", { name: "Note name" });
    await title.fill("Shore");
    await title.press("Enter");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Shore.md",
    );
    // The note reopened at its new path is closed before its opening wrote the words.
    await page.keyboard.press("Control+n");
    await expect(title).toBeFocused();
    await page.keyboard.type("Dunes\n", { delay: 5 });
    await expect
      .poll(() => fileText(path.join(folder, "Shore.md")))
      .toBe("Some text.\n Shore words. ");
    expect(fs.existsSync(path.join(folder, "Text.md"))).toBe(false);
  });
});

test("Ctrl+N makes no note behind an open dialog, and makes one once it is closed", async ({
  page,
}) => {
  const server = await startServe();
  try {
    const folder = await channelOnPage(page, server, {
      "Harbour.md": "# Harbour\n",
    });
    await page.keyboard.press("Control+f");
    const search = page.getByRole("dialog", { name: "Search notes" });
    await expect(search).toBeVisible();
    await page.keyboard.press("Control+n");
    await expect(search).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(search).toHaveCount(0);
    await page.keyboard.press("Control+n");
    await expect(page.getByRole("textbox", { name: "Note name" })).toHaveValue(
      "Untitled",
    );
    // A note made behind the dialog would have taken "Untitled" first.
    expect(
      fs
        .readdirSync(folder)
        .filter((f) => f.endsWith(".md"))
        .sort(),
    ).toEqual(["Harbour.md", "Untitled.md"]);
  } finally {
    await server.stop();
  }
});

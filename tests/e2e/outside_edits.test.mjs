// The note on screen, its file changed by another program: the editor shows the file's new text
// without a reload, and what the person types next lands after it, once. In a local channel and in
// a synced one, and while the person keeps typing.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { openNote, withNoteOnPage } from "./channelOnPage.mjs";
import { downloadFromPicker, signInOnPage, standinWithAcme } from "./signInPage.mjs";

/** Writes the file from a shell, as another program would: truncated and written in place. */
const writeFromShell = (file, text) => execFileSync("sh", ["-c", 'printf "%s" "$1" > "$2"', "sh", text, file]);

/** A synced channel "Plans" holding Plan.md with `text`, downloaded and the note open: `use` gets the file. */
async function withSyncedNote(page, text, use) {
  const { standin, org } = await standinWithAcme();
  const server = await startServe();
  try {
    const vault = standin.state.addVault({ organizationId: org.id, name: "Plans" });
    const { docId } = standin.state.addNote({ vaultId: vault.id, relPath: "Plan.md" });
    standin.docs.setText(docId, text);
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    const file = path.join(server.home, "Acme", "Plans", "Plan.md");
    const editor = await openNote(page, "Plan.md");
    await shown(editor).toBe(text.trimEnd());
    await use(file, editor);
  } finally {
    await server.stop();
    await standin.stop();
  }
}

/** The note's text as the editor shows it, its lines joined, without the empty lines at its end. */
const shown = (editor) =>
  expect.poll(async () => (await editor.locator(".cm-line").allInnerTexts()).join("\n").trimEnd());

const channels = [
  ["a local channel", (page, use) => withNoteOnPage(page, { "Note.md": "first line\n" }, "Note.md", (folder, editor) =>
    use(path.join(folder, "Note.md"), editor))],
  ["a synced channel", (page, use) => withSyncedNote(page, "first line\n", use)],
];

for (const [where, withNote] of channels) {
  test(`in ${where}, a rewrite from outside shows in the editor and typing goes after it`, async ({ page, consoleLines }) => {
    if (where === "a synced channel") test.slow();
    await withNote(page, async (file, editor) => {
      writeFromShell(file, "changed outside\n");
      await shown(editor).toBe("changed outside");
      await editor.click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type("typed", { delay: 30 });
      await page.keyboard.press("Control+s");
      await expect.poll(() => fs.readFileSync(file, "utf8")).toBe("changed outside\ntyped");
      await shown(editor).toBe("changed outside\ntyped");
      expect(consoleLines.map((l) => l.text).filter((t) => t.includes("keptBesideRewrite"))).toEqual([]);
    });
  });
}

test("another program adds lines while the person types: every key and every line lands once", async ({ page }) => {
  await withNoteOnPage(page, { "Note.md": "first line\n" }, "Note.md", async (folder, editor) => {
    const file = path.join(folder, "Note.md");
    await editor.click();
    await page.keyboard.press("Control+End");
    const typed = "the quick brown fox jumps over the lazy dog";
    const typing = page.keyboard.type(typed, { delay: 30 });
    // Twice during the typing, another program reads the file as it is on disk and adds a line on top.
    for (const line of ["From outside 1", "From outside 2"]) {
      await page.waitForTimeout(400);
      writeFromShell(file, `${line}\n${fs.readFileSync(file, "utf8")}`);
    }
    await typing;
    await page.keyboard.press("Control+s");
    const expected = `From outside 2\nFrom outside 1\nfirst line\n${typed}`;
    await expect.poll(() => fs.readFileSync(file, "utf8"), { timeout: 10_000 }).toBe(expected);
    await shown(editor).toBe(expected.trimEnd());
  });
});

test("a note deleted on disk before the channel has seen it go opens as gone: the banner says so and keys write nothing", async ({
  page,
}) => {
  await withNoteOnPage(page, { "Other.md": "# Other\n", "Gone.md": "# Gone\n\nold words\n" }, "Other.md", async (folder) => {
    const item = page.locator('.sidebar-tree-wrap [role="treeitem"][data-path="Gone.md"]');
    await expect(item).toBeVisible();
    // Clicked at once: the host tells of the deletion only a moment after it.
    fs.unlinkSync(path.join(folder, "Gone.md"));
    await item.click();
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", "Gone.md");
    await expect(page.getByText("Gone.md was deleted on disk.")).toBeVisible();
    const pane = page.locator(".editor-column");
    await expect(pane.locator(".editor-skeleton")).toHaveCount(0);
    await expect(pane.locator(".cm-content")).toHaveCount(0);
    await page.keyboard.type("typed");
    await page.waitForTimeout(1_000);
    expect(fs.existsSync(path.join(folder, "Gone.md"))).toBe(false);
    // Closing it leaves its tab; the note open before it is back.
    await page.getByRole("button", { name: "Close note" }).click();
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", "Other.md");
    await expect(page.getByRole("tab", { name: /^Gone/ })).toHaveCount(0);
  });
});

test("an empty note typed in, its file written by another program before the save: both texts stay", async ({ page }) => {
  await withNoteOnPage(page, { "Empty.md": "" }, "Empty.md", async (folder, editor) => {
    const file = path.join(folder, "Empty.md");
    await editor.click();
    await page.keyboard.type("typed1", { delay: 20 });
    // At once, before the note's save: the file was empty when it and the note last agreed.
    fs.appendFileSync(file, " outside\n");
    await page.keyboard.press("Control+s");
    const both = ["typed1 outside\n", " outside\ntyped1"];
    await expect.poll(() => fs.readFileSync(file, "utf8"), { timeout: 10_000 }).toMatch(/typed1/);
    expect(both).toContain(fs.readFileSync(file, "utf8"));
    await shown(editor).toBe(fs.readFileSync(file, "utf8").trimEnd());
  });
});

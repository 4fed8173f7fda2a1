// Links inside a channel on the shipped page over a real host: a link to a file outside and a link
// to a folder outside show in the tree as entries of their own, are deleted from the tree with the
// Delete key, and only the links go; what they point at stays on disk untouched.
import fs from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures.mjs";
import { localChannel, showChannel, treeItem } from "./channelOnPage.mjs";

/** Every entry below `folder`, relative, with a file's text. */
function entriesOf(folder) {
  return fs
    .readdirSync(folder, { recursive: true, withFileTypes: true })
    .map((e) => {
      const at = path.join(e.parentPath, e.name);
      return [
        path.relative(folder, at),
        e.isFile()
          ? fs.readFileSync(at, "utf8")
          : e.isDirectory()
            ? "dir"
            : "other",
      ];
    })
    .sort();
}

async function deleteLinkFromTree(page, row, name) {
  await row.focus();
  await page.keyboard.press("Delete");
  const dialog = page.getByRole("dialog", {
    name: `Delete the link "${name}"?`,
  });
  await expect(dialog).toContainText(
    "Only the link is removed from this channel. What it points to stays where it is.",
  );
  await dialog.getByRole("button", { name: "Delete link" }).click();
  await expect(dialog).toBeHidden({ timeout: 30_000 });
}

test("links in a channel are deleted from the tree, and what they point at stays", async ({
  page,
  serve,
}) => {
  const outside = path.join(serve.home, "Elsewhere");
  fs.mkdirSync(path.join(outside, "kept"), { recursive: true });
  fs.writeFileSync(
    path.join(outside, "target.md"),
    "# Target\n\nkept outside\n",
  );
  fs.writeFileSync(path.join(outside, "kept", "inner.md"), "# Inner\n");
  const folder = await localChannel(serve, { "Plan.md": "# Plan\n" });
  fs.symlinkSync(path.join(outside, "target.md"), path.join(folder, "ln.md"));
  fs.symlinkSync(path.join(outside, "kept"), path.join(folder, "dl"));
  const before = entriesOf(outside);

  await showChannel(page, serve, folder);
  const note = treeItem(page, "ln.md");
  const linkedFolder = treeItem(page, "dl");
  await expect(note).toBeVisible({ timeout: 30_000 });
  await expect(linkedFolder).toBeVisible();
  // The linked folder is an entry, not a folder to open.
  await expect(linkedFolder).not.toHaveAttribute("aria-expanded", "true");

  await deleteLinkFromTree(page, note, "ln");
  await expect(note).toHaveCount(0);
  await deleteLinkFromTree(page, linkedFolder, "dl");
  await expect(linkedFolder).toHaveCount(0);

  expect(
    fs
      .readdirSync(folder)
      .filter((n) => n !== ".context")
      .sort(),
  ).toEqual(["Plan.md"]);
  expect(entriesOf(outside)).toEqual(before);
  // Nothing of theirs went to the channel's trash: a link holds no text of its own.
  const trash = path.join(folder, ".context", "trash");
  expect(
    fs.existsSync(trash) ? fs.readdirSync(trash, { recursive: true }) : [],
  ).toEqual([]);
  await expect(treeItem(page, "Plan.md")).toBeVisible();
});

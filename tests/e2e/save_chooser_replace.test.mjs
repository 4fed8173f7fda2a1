// The save chooser asks before it replaces a file, in every folder: a question answered for a name
// in one folder does not answer it for a file of that name in the next folder opened, and a name
// reaching into a folder below, where it could not ask, is refused. On the shipped page over a
// real `tavlen --serve`, a note exported from the keyboard, the files on disk checked afterwards.
import fs from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures.mjs";
import { channelOnPage, treeItem } from "./channelOnPage.mjs";
import { startServe } from "../host/support.mjs";

test("the save chooser asks again before replacing a file in another folder", async ({
  page,
}) => {
  const server = await startServe();
  try {
    const first = path.join(server.home, "First");
    const second = path.join(server.home, "Second");
    for (const folder of [first, second]) fs.mkdirSync(folder);
    fs.writeFileSync(path.join(first, "Home.md"), "first's own\n");
    fs.writeFileSync(path.join(second, "Home.md"), "second's own\n");
    await channelOnPage(page, server, { "Home.md": "# Home\n" });

    await treeItem(page, "Home.md").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Export…" }).click();
    const save = page.getByRole("dialog", { name: "Save as" });
    await expect(save.getByLabel("File name")).toHaveValue("Home.md");
    const openFolder = async (folder) => {
      await save.getByLabel("Folder path").focus();
      await page.keyboard.press("Control+a");
      await page.keyboard.type(folder);
      await page.keyboard.press("Enter");
      const list = save.getByRole("listbox", {
        name: `In ${path.basename(folder)}`,
      });
      await expect(list.getByRole("option", { name: "Home.md" })).toBeVisible();
    };
    const saveNow = async () => {
      await save.getByLabel("File name").focus();
      await page.keyboard.press("Enter");
    };
    const question = save.getByRole("alert");

    await openFolder(first);
    // A name reaching into a folder below is refused: the question could not be asked for it.
    fs.mkdirSync(path.join(first, "Sub"));
    fs.writeFileSync(path.join(first, "Sub", "Home.md"), "sub's own\n");
    await save.getByLabel("File name").fill("Sub/Home.md");
    await saveNow();
    await expect(question).toHaveText(
      "A file name can’t hold a /. Open the folder first, then type the name.",
    );
    expect(fs.readFileSync(path.join(first, "Sub", "Home.md"), "utf8")).toBe(
      "sub's own\n",
    );
    // A name for the folder itself or the one above it is no file's name.
    for (const name of [".", ".."]) {
      await save.getByLabel("File name").fill(name);
      await saveNow();
      await expect(question).toHaveText(
        `“${name}” names a folder, not a file. Type another name.`,
      );
    }
    await save.getByLabel("File name").fill("Home.md");
    await saveNow();
    await expect(question).toHaveText(
      "A file named “Home.md” is already here. Choose Save again to replace it.",
    );
    // Another folder, where a file has the same name: the chooser asks again.
    await openFolder(second);
    await saveNow();
    await expect(question).toHaveText(
      "A file named “Home.md” is already here. Choose Save again to replace it.",
    );
    expect(fs.readFileSync(path.join(second, "Home.md"), "utf8")).toBe(
      "second's own\n",
    );
    // Save again replaces it there, and only there.
    await saveNow();
    await expect(save).toHaveCount(0);
    await expect(
      page.getByRole("status").filter({ hasText: "Exported Home.md" }),
    ).toBeVisible();
    expect(fs.readFileSync(path.join(second, "Home.md"), "utf8")).toBe(
      "# Home\n",
    );
    expect(fs.readFileSync(path.join(first, "Home.md"), "utf8")).toBe(
      "first's own\n",
    );
  } finally {
    await server.stop();
  }
});

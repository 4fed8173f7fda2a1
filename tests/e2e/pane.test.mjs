// The note pane on a real channel: the file tree's insertion hook writes into the open note, and
// an older version chosen in the store shows read-only under its pill in place of the editor.
import { pagesTest as test, expect, openTestPage } from "./fixtures.mjs";
import fs from "node:fs";
import path from "node:path";

let channels = 0;

async function openPane(page, serve, files) {
  const folder = path.join(serve.home, "Documents", `Pane ${++channels}`);
  fs.mkdirSync(folder, { recursive: true });
  for (const [name, content] of Object.entries(files))
    fs.writeFileSync(path.join(folder, name), content);
  await openTestPage(
    page,
    serve,
    "pane",
    `&folder=${encodeURIComponent(folder)}&note=Home.md`,
  );
  await expect(page.locator("#root")).toHaveAttribute("data-ready", "true");
  await expect(page.locator(".cm-content")).toBeVisible();
  return folder;
}

test("the insertion hook puts the text on a line of its own at the cursor and the file gets it", async ({
  page,
  serve,
}) => {
  const folder = await openPane(page, serve, { "Home.md": "Intro\n\nLast" });
  await page.evaluate(() => {
    const view = window.panePage.view();
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    const hook = window.panePage.insertionHook();
    if (!hook.editable()) throw new Error("the note is not editable");
    hook.insert("![[cat.png]]");
  });
  await expect
    .poll(() => fs.readFileSync(path.join(folder, "Home.md"), "utf8"), {
      timeout: 10_000,
    })
    .toBe("Intro\n\nLast\n![[cat.png]]\n");
});

test("a chosen older version shows read-only under its pill, and the editor comes back after", async ({
  page,
  serve,
}) => {
  await openPane(page, serve, { "Home.md": "Now\n" });
  await page.evaluate(() =>
    window.panePage.store.setState({
      noteVersions: [{ id: "v1", createdAt: "2026-01-02T03:04:05Z" }],
      versionPreview: { versionId: "v1", content: "Then\n" },
    }),
  );
  await expect(
    page.getByRole("status").filter({ hasText: "Viewing version from" }),
  ).toHaveText(/read-only$/);
  const older = page.locator(".version-preview-host .cm-content");
  await expect(older).toHaveText("Then");
  await expect(older).toHaveAttribute("contenteditable", "false");
  await page.evaluate(() =>
    window.panePage.store.setState({ versionPreview: null }),
  );
  await expect(page.locator(".version-preview")).toHaveCount(0);
  await expect(page.locator(".editor-host .cm-content")).toContainText("Now");
});

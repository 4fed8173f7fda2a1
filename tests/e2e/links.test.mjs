// Wiki-links and file embeds in the note pane on a real channel: `[[` completion by title and by
// file stem, a link followed to its note, a broken link's offer to create it, and picture and PDF
// embeds drawn from the channel's files.
import { pagesTest as test, expect } from "./fixtures.mjs";
import fs from "node:fs";
import path from "node:path";
import { openPane as openPaneOn } from "./panePage.mjs";
import { PDF, png } from "./pictures.mjs";

/** A channel folder with `files`, and the pane opened on `note` with its editor shown. */
async function openPane(page, serve, files, note = "Home.md") {
  const folder = await openPaneOn(page, serve, files, note, "Links");
  await expect(page.locator(".cm-content")).toBeVisible();
  return folder;
}

const docText = (page) =>
  page.evaluate(() => window.panePage.view().state.doc.toString());
const openPath = (page) =>
  page.evaluate(() => window.panePage.store.getState().openNote?.path ?? null);

async function typeAtEnd(page, text) {
  await page.evaluate(() => {
    const view = window.panePage.view();
    view.focus();
    view.dispatch({ selection: { anchor: view.state.doc.length } });
  });
  await page.keyboard.type(text);
}

test("[[ offers notes by title and by file stem, both notes of a name in two folders, and choosing writes the link", async ({
  page,
  serve,
}) => {
  await openPane(page, serve, {
    "Home.md": "See \n",
    "Alpha/Plan.md": "# Plan\n",
    "Beta/Plan.md": "# Plan\n",
    "Roadmap.md": "---\ntitle: Quarterly goals\n---\nText\n",
    "Other.md": "# Other\n",
  });
  const options = page.locator(".cm-tooltip-autocomplete li");
  await typeAtEnd(page, "[[plan");
  await expect(options).toHaveCount(2);
  await expect(options).toHaveText([/^Plan/, /^Plan/]);
  await page.keyboard.press("Escape");

  await page.keyboard.press("Control+a");
  await page.keyboard.press("Backspace");
  await page.keyboard.type("[[quarter");
  await expect(options).toHaveText([/^Roadmap.*Quarterly goals/]);
  await options.first().click();
  await expect.poll(() => docText(page)).toContain("[[Roadmap]]");
  expect(await docText(page)).not.toContain("]]]]");
});

test("a link opens its note; a broken link offers to create the note, and creating opens it", async ({
  page,
  serve,
}) => {
  const folder = await openPane(page, serve, {
    "Home.md": "Go to [[Roadmap|the plan]] or [[Ideas/Nowhere]].\n",
    "Roadmap.md": "# Roadmap\n",
  });
  await page.locator(".cm-wikilink", { hasText: "the plan" }).click();
  await expect.poll(() => openPath(page)).toBe("Roadmap.md");

  await page.evaluate(() =>
    window.panePage.store.getState().openNoteByPath("Home.md"),
  );
  await expect(
    page.locator(".cm-wikilink", { hasText: "Nowhere" }),
  ).toBeVisible();
  await page.locator(".cm-wikilink", { hasText: "Nowhere" }).click();
  const notice = page.locator(".test-notice", {
    hasText: "No note at this link yet.",
  });
  await notice.getByRole("button", { name: "Create it" }).click();
  await expect.poll(() => openPath(page)).toBe("Ideas/Nowhere.md");
  expect(fs.existsSync(path.join(folder, "Ideas", "Nowhere.md"))).toBe(true);
});

test("a picture embed shows the picture at its width, and anew when the file changes; a PDF embed shows in a frame; a note link with ! stays a link", async ({
  page,
  serve,
}) => {
  const pdfAnswer = page.waitForResponse(
    (r) =>
      r.url().includes("/files/") &&
      r.headers()["content-type"]?.includes("pdf"),
  );
  const folder = await openPane(page, serve, {
    "Home.md":
      "Picture ![[cat.png|120]]\n\nFile ![[doc.pdf]]\n\nNote ![[Plan]]\n\nSound ![[song.mp3]]\n",
    "pics/cat.png": png(40, 30),
    "doc.pdf": PDF,
    "Plan.md": "# Plan\n",
  });
  const picture = page.locator(".cm-file-embed img.cm-md-img");
  await expect(picture).toHaveAttribute("alt", "cat.png");
  await expect(picture).toHaveAttribute("width", "120");
  await expect.poll(() => picture.evaluate((img) => img.naturalWidth)).toBe(40);
  const frame = page.locator(
    ".cm-file-embed .cm-md-pdf iframe.cm-md-pdf-frame",
  );
  await expect(frame).toHaveAttribute("src", /^\/files\//);
  expect((await pdfAnswer).status()).toBe(200);
  await expect(page.locator(".cm-wikilink")).toHaveText("Plan");
  await expect(page.locator(".cm-content")).toContainText("![[song.mp3]]");

  // The picture changes on disk while the note is open: the embed is drawn from the new file.
  fs.writeFileSync(path.join(folder, "pics", "cat.png"), png(60, 30));
  await expect
    .poll(() => picture.evaluate((img) => img.naturalWidth), {
      timeout: 20_000,
    })
    .toBe(60);
});

test("a picture file opens in the picture preview, whatever the case of its extension", async ({
  page,
  serve,
}) => {
  await openPane(page, serve, { "Home.md": "x\n", "pics/Cat.JPG": png(4, 4) });
  await page.evaluate(() =>
    window.panePage.store.getState().openNoteByPath("pics/Cat.JPG"),
  );
  await expect(
    page.locator(".file-preview.file-preview-image img.file-preview-img"),
  ).toHaveAttribute("alt", "Cat.JPG");
});

// The note editor mounted on its own (frontend/testpages/editor.*) on a note's bridge against a
// real host: typing reaches the note's Yjs text and, after the bridge's save, its file; undo and
// redo run through the Yjs undo manager; folds come back after the note is closed and opened
// again; the live preview hides marks away from the cursor while callouts and code blocks render.
import { pagesTest as test, expect, openTestPage } from "./fixtures.mjs";
import fs from "node:fs";
import path from "node:path";

const NOTE = [
  "# Title",
  "",
  "Some **bold** and ==marked== text with #tag and [site](https://example.com).",
  "",
  "## Second",
  "",
  "- item",
  "",
  "> [!WARNING]",
  "> Careful.",
  "",
  "```js",
  "const a = 1;",
  "```",
  "",
].join("\n");

let channels = 0;

/** A channel folder holding `note.md`, and the editor page opened on it. */
async function openEditor(page, serve, text = NOTE) {
  const folder = path.join(serve.home, "Documents", `Editor ${++channels}`);
  fs.mkdirSync(folder, { recursive: true });
  const file = path.join(folder, "note.md");
  fs.writeFileSync(file, text);
  const query = `&folder=${encodeURIComponent(folder)}&note=note.md&doc=doc-${channels}`;
  await openTestPage(page, serve, "editor", query);
  await expect(page.locator("#root")).toHaveAttribute("data-ready", "true");
  return { file, query };
}

const yText = (page) => page.evaluate(() => window.editorPage.ytext.toString());
const line = (page, n) => page.locator(".cm-line").nth(n - 1);
const setCursor = (page, pos) =>
  page.evaluate((at) => {
    const { view } = window.editorPage;
    view.focus();
    view.dispatch({ selection: { anchor: at } });
  }, pos);

async function fileHolds(file, wanted) {
  await expect.poll(() => fs.readFileSync(file, "utf8"), { timeout: 10_000 }).toBe(wanted);
}

test("typing changes the Yjs text and then the file; undo and redo go through the Yjs undo manager", async ({ page, serve }) => {
  const { file } = await openEditor(page, serve);
  await setCursor(page, "# Title".length);
  await page.keyboard.type(" one");
  const typed = NOTE.replace("# Title", "# Title one");
  expect(await yText(page)).toBe(typed);
  await fileHolds(file, typed);

  await page.keyboard.press("Control+z");
  expect(await yText(page)).toBe(NOTE);
  await fileHolds(file, NOTE);
  await page.keyboard.press("Control+y");
  expect(await yText(page)).toBe(typed);
  await page.keyboard.press("Control+z");
  await page.keyboard.press("Control+Shift+Z");
  expect(await yText(page)).toBe(typed);
  await fileHolds(file, typed);
});

test("folds survive closing and opening the note again", async ({ page, serve }) => {
  const { query } = await openEditor(page, serve);
  const second = page.locator(".cm-line", { hasText: "Second" });
  await second.locator(".cm-foldChevron").dispatchEvent("mousedown");
  await expect(page.locator(".cm-foldPlaceholder")).toHaveCount(1);
  await expect(page.locator("#root")).toHaveAttribute("data-ui-saves", "1");

  await openTestPage(page, serve, "editor", query);
  await expect(page.locator("#root")).toHaveAttribute("data-ready", "true");
  await expect(page.locator(".cm-foldPlaceholder")).toHaveCount(1);
  await expect(second.locator(".cm-foldChevron")).toHaveAttribute("data-folded", "true");
  await expect(page.locator(".cm-line", { hasText: "Careful." })).toHaveCount(0);

  await page.locator(".cm-foldPlaceholder").click();
  await expect(page.locator(".cm-line", { hasText: "Careful." })).toHaveCount(1);
});

test("live preview hides marks away from the cursor and shows them under it", async ({ page, serve }) => {
  await openEditor(page, serve);
  // Unfocused, the whole note renders.
  await expect(line(page, 1)).toHaveText("Title");
  await expect(line(page, 3)).toContainText("Some bold and marked text with #tag and site");
  await expect(page.locator(".cm-hashtag")).toHaveText("#tag");
  await expect(page.locator(".cm-bullet")).toHaveText("•");
  await expect(page.locator('.cm-md-link[data-href="https://example.com"]').first()).toHaveText("site");
  await expect(page.locator(".cm-md-link.cm-external")).toHaveAttribute("title", "Opens in your browser: https://example.com");

  await setCursor(page, 2);
  await expect(line(page, 1)).toHaveText("# Title");
  await expect(line(page, 3)).toContainText("Some bold and marked");
  await setCursor(page, NOTE.indexOf("bold") + 1);
  await expect(line(page, 1)).toHaveText("Title");
  await expect(line(page, 3)).toContainText("Some **bold** and marked");
  await setCursor(page, NOTE.indexOf("marked") + 1);
  await expect(line(page, 3)).toContainText("Some bold and ==marked== text");
  // The bullet stays on the line being edited.
  await setCursor(page, NOTE.indexOf("item"));
  await expect(page.locator(".cm-bullet")).toHaveText("•");
});

test("typing after a web link leaves the link's drawing in place", async ({ page, serve }) => {
  await openEditor(page, serve);
  await setCursor(page, NOTE.indexOf(").") + 2);
  await page.evaluate(() => {
    const drawn = document.querySelectorAll(".cm-line")[2];
    window.removedNodes = [];
    new MutationObserver((records) => {
      for (const record of records) for (const node of record.removedNodes) window.removedNodes.push(node.nodeName);
    }).observe(drawn, { childList: true, subtree: true });
  });
  await page.keyboard.type("xyz");
  await expect(line(page, 3)).toHaveText("Some bold and marked text with #tag and site↗.xyz");
  await expect(page.locator(".cm-md-link.cm-external")).toHaveAttribute("title", "Opens in your browser: https://example.com");
  expect(await page.evaluate(() => window.removedNodes)).toEqual([]);
});

test("callouts and code blocks render", async ({ page, serve }) => {
  await openEditor(page, serve);
  const title = page.locator(".cm-callout-title");
  await expect(title).toHaveAttribute("data-callout", "warning");
  await expect(title.locator(".cm-callout-icon svg path")).toHaveAttribute("d", "M12 4L2 20h20L12 4zm0 6v5m0 3v.5");
  await expect(title.locator(".cm-callout-label")).toHaveText("Warning");
  await expect(page.locator(".cm-callout")).toHaveCount(2);
  // On the callout's first line its marker shows as typed.
  await setCursor(page, NOTE.indexOf("[!WARNING]"));
  await expect(title).toContainText("[!WARNING]");
  await expect(title.locator(".cm-callout-icon")).toHaveCount(0);

  const open = page.locator(".cm-codeblock-open");
  await expect(open.locator(".cm-fence-copy")).toHaveText("Copy");
  await expect(page.locator(".cm-codeblock")).toHaveCount(3);
  await expect(page.locator(".cm-codeblock-close")).toHaveCount(1);
  // The fence's language is loaded and colours the code: "const" gets a token of its own.
  await expect.poll(() => page.locator(".cm-codeblock span", { hasText: /^const$/ }).count()).toBeGreaterThan(0);
  // The code's tokens sit side by side: inline code's padded box is not drawn around each of them.
  const paddings = await page
    .locator(".cm-codeblock .cm-code")
    .evaluateAll((spans) => spans.map((s) => getComputedStyle(s).paddingLeft));
  expect(paddings.length).toBeGreaterThan(2);
  expect(new Set(paddings)).toEqual(new Set(["0px"]));
});

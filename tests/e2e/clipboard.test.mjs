// Copy and paste in the note editor in Chromium against a real host. On the editor's test page,
// with the clipboard's data set by the test: a copy puts the three forms on the clipboard and HTML
// from web pages pastes as markdown. On the real page, in a note of a local workspace's channel: a
// pasted or dropped picture is saved beside the note through the host, linked where it landed and
// shown; a file the note cannot take is refused; select-all copies the note's text without the
// words of the header drawn inside the editor.
import { pagesTest, test, expect, openTestPage } from "./fixtures.mjs";
import { withNoteOnPage } from "./channelOnPage.mjs";
import { pastePicture } from "./pictures.mjs";
import fs from "node:fs";
import path from "node:path";

const { cases } = JSON.parse(fs.readFileSync(new URL("./clipboard_paste_cases.json", import.meta.url), "utf8"));

let channels = 0;

async function openClipboardPage(page, serve, text = "") {
  const folder = path.join(serve.home, "Documents", `Clipboard ${++channels}`);
  fs.mkdirSync(path.join(folder, "notes"), { recursive: true });
  fs.writeFileSync(path.join(folder, "notes", "note.md"), text);
  await openTestPage(page, serve, "clipboard", `&folder=${encodeURIComponent(folder)}&note=notes/note.md`);
  await page.locator("#root[data-ready]").waitFor({ state: "attached" });
  return folder;
}

const call = (page, name, ...args) => page.evaluate(([n, a]) => window.clipboardPage[n](...a), [name, args]);

pagesTest("HTML from a web page pastes as markdown", async ({ page, serve }) => {
  await openClipboardPage(page, serve);
  for (const { name, html, markdown } of cases) {
    await call(page, "reset", "");
    await call(page, "paste", { "text/plain": "(the page's text)", "text/html": html });
    expect(await call(page, "text"), name).toBe(markdown);
  }
  await call(page, "reset", "");
  await call(page, "paste", { "text/plain": "<div>hi</div>" });
  expect(await call(page, "text")).toBe("```html\n<div>hi</div>\n```");
  await call(page, "reset", "go to site now", 6, 10);
  await call(page, "paste", { "text/plain": "https://example.org/" });
  expect(await call(page, "text")).toBe("go to [site](https://example.org/) now");
});

pagesTest("a copy puts text, HTML and the note's markdown on the clipboard; a cut removes the text", async ({ page, serve }) => {
  await openClipboardPage(page, serve);
  const text = "# Plan\n\nSome **bold** [[Other note|words]].\n\n```\ncode\n```";
  await call(page, "reset", text, 0, text.length);
  expect(await call(page, "copy")).toEqual({
    "text/plain": "Plan\n\nSome bold words.\n\ncode",
    "text/html": "<h1>Plan</h1><p>Some <strong>bold</strong> words.</p><pre><code>code</code></pre>",
    "application/x-vault-note-markdown": text,
  });
  // Inside a code block the copy is the editor's own: plain text only.
  const code = text.indexOf("code\n");
  await call(page, "reset", text, code, code + 4);
  expect(Object.keys(await call(page, "copy"))).toEqual([]);
  // Pasting the note's own markdown restores it exactly.
  await call(page, "reset", "");
  await call(page, "paste", { "text/plain": "Plan", "application/x-vault-note-markdown": "# Plan\n" });
  expect(await call(page, "text")).toBe("# Plan\n");
  await call(page, "reset", "keep cut", 4, 8);
  await call(page, "copy", true);
  expect(await call(page, "text")).toBe("keep");
});


/** Drops a picture file made of `bytes` at the start of the editor's line `line`. */
async function dropPicture(editor, line, name, type, bytes) {
  const box = await line.boundingBox();
  await editor.evaluate(
    (content, [n, t, b, x, y]) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(b)], n, { type: t }));
      const init = { dataTransfer: data, clientX: x, clientY: y, bubbles: true, cancelable: true };
      content.dispatchEvent(new DragEvent("drop", init));
    },
    [name, type, bytes, box.x + 1, box.y + box.height / 2],
  );
}

const DOT_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);

test("a pasted or dropped picture is saved beside the note, linked and shown", async ({ page }) => {
  const notes = { "notes/note.md": "Look: " };
  await withNoteOnPage(page, notes, "notes/note.md", async (folder, editor) => {
    const note = () => fs.readFileSync(path.join(folder, "notes", "note.md"), "utf8");
    await editor.click();
    await page.keyboard.press("Control+End");
    await pastePicture(editor, "screenshot.png", "image/png", [...DOT_PNG]);
    await expect.poll(note).toMatch(/^Look: !\[screenshot\]\(attachments\/[0-9a-f]{32}\.png\)$/);
    const link = /\((attachments\/[0-9a-f]{32}\.png)\)/.exec(note())[1];
    expect(fs.readFileSync(path.join(folder, "notes", link))).toEqual(DOT_PNG);
    // Typed straight after a paste, the keys follow the link: it goes where the paste was, not
    // where the caret is once the picture is saved.
    await pastePicture(editor, "second.png", "image/png", [...DOT_PNG], " after");
    await expect.poll(note).toBe(`Look: ![screenshot](${link})![second](${link}) after`);
    // The editor shows the picture it now links to, loaded from the host.
    await page.keyboard.press("Enter");
    const shown = editor.locator('img.cm-md-img[alt="screenshot"]');
    await expect
      .poll(() => shown.evaluate((img) => img.complete && img.naturalWidth), { timeout: 15_000 })
      .toBe(1);

    // A drop puts the picture where it lands: here the start of the second line.
    await page.keyboard.press("Control+a");
    await page.keyboard.type("first\nsecond");
    await expect.poll(note).toBe("first\nsecond");
    await dropPicture(editor, editor.locator(".cm-line", { hasText: "second" }), "dropped.png", "image/png", [...DOT_PNG]);
    await expect.poll(note).toBe(`first\n![dropped](${link})second`);
    expect(fs.readdirSync(path.join(folder, "notes", "attachments"))).toEqual([link.slice("attachments/".length)]);
  });
});

test("a pasted file the note cannot take is refused in one line and nothing is written", async ({ page }) => {
  await withNoteOnPage(page, { "top.md": "Kept" }, "top.md", async (folder, editor) => {
    await editor.click();
    await page.keyboard.press("Control+End");
    await pastePicture(editor, "icon.ico", "image/x-icon", [0, 0, 1, 0]);
    await expect(page.locator(".toast-text").last()).toHaveText("Only pictures and PDFs can be added to a note");
    expect(fs.readFileSync(path.join(folder, "top.md"), "utf8")).toBe("Kept");
    expect(fs.existsSync(path.join(folder, "attachments"))).toBe(false);
  });
});

test("select-all and copy in a note with properties takes the note's text, none of its header's words", async ({ page }) => {
  const text = "---\ntags: [a]\nstatus: open\n---\n# Plan\n\nbody words\n";
  await withNoteOnPage(page, { "Plan.md": text }, "Plan.md", async (_folder, editor) => {
    // The note's header (its name, the folded properties and their hint) sits inside the editor.
    await expect(editor.getByRole("button", { name: /^Properties · 2/ })).toBeVisible();
    await page.evaluate(() =>
      document.addEventListener("copy", (e) => {
        window.copied = Object.fromEntries(e.clipboardData.types.map((t) => [t, e.clipboardData.getData(t)]));
      }),
    );
    await editor.locator(".cm-line", { hasText: "body words" }).click();
    await page.keyboard.press("Control+a");
    await page.keyboard.press("Control+c");
    expect(await page.evaluate(() => window.copied)).toEqual({
      "text/plain": "Plan\n\nbody words",
      "text/html": "<h1>Plan</h1><p>body words</p>",
      "application/x-vault-note-markdown": "# Plan\n\nbody words\n",
    });
  });
});

// Copy and paste in the note editor in Chromium against a real host: a copy puts the three forms
// on the clipboard, HTML from web pages pastes as markdown, and a pasted picture is saved beside
// the note through the host and linked where the cursor was.
import { pagesTest as test, expect, openTestPage } from "./fixtures.mjs";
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

test("HTML from a web page pastes as markdown", async ({ page, serve }) => {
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

test("a copy puts text, HTML and the note's markdown on the clipboard; a cut removes the text", async ({ page, serve }) => {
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

test("a pasted or dropped picture is saved beside the note and linked", async ({ page, serve }) => {
  const folder = await openClipboardPage(page, serve, "Look: ");
  // A 1×1 PNG.
  const png = Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
    "base64",
  );
  await call(page, "reset", "Look: ");
  await call(page, "pastePicture", "screenshot.png", "image/png", [...png]);
  await expect.poll(() => call(page, "text")).toMatch(/^Look: !\[screenshot\]\(attachments\/[0-9a-f]{32}\.png\)$/);
  const link = /\((attachments\/[0-9a-f]{32}\.png)\)/.exec(await call(page, "text"))[1];
  expect(fs.readFileSync(path.join(folder, "notes", link))).toEqual(png);

  // A drop puts the picture where it lands: here the start of the second line.
  await call(page, "reset", "first\nsecond");
  await call(page, "dropPicture", "dropped.png", "image/png", [...png], 2);
  await expect.poll(() => call(page, "text")).toBe(`first\n![dropped](${link})second`);
});

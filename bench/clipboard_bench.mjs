// Copy of a whole note and the note sanitiser, in Debian's Chromium through the test door's pages,
// each beside a baseline of the same run.
//   node bench/clipboard_bench.mjs [BUILD]
// Copy: the copy handler on a 1 MB note selected whole (serialising its HTML, plain text and
// markdown), beside a fresh markdown parse of the same text. Sanitiser: 1 MB of mixed HTML through
// the note sanitiser (its allow lists, rewrites and link handling), beside DOMPurify's defaults.
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { startServe } from "../tests/host/support.mjs";
import { launchChromium } from "./support/chromium.mjs";

const top = resolve(import.meta.dirname, "..");
const build = resolve(process.argv[2] ?? "build");
const RUNS = Number(process.env.RUNS ?? 5);

function repeat(parts, bytes) {
  const out = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const part = parts[i % parts.length](i);
    out.push(part);
    size += Buffer.byteLength(part);
  }
  return out.join("");
}

const note = repeat(
  [
    (i) => `## Section ${i}\n\n`,
    (i) =>
      `Some **bold** and *slanted* words, a #tag${i % 50}, [a link](https://example.com/${i}) and [[Note ${i}|a note]].\n\n`,
    (i) => `- item ${i}\n  - nested with \`code\`\n- [x] a task\n\n`,
    (i) => `> [!note] Callout ${i}\n> with a body line\n\n`,
    (i) => "```js\nconst value" + i + " = compute(" + i + ");\n```\n\n",
    (i) => `| a | b |\n| --- | --- |\n| ${i} | **${i}** |\n\n`,
  ],
  1 << 20,
);
const html = repeat(
  [
    (i) =>
      `<div id="d${i}" class="c" style="color:red"><p>Para <b>${i}</b> <a href="https://e.org/${i}">link</a></p></div>`,
    (i) =>
      `<img src="p${i}.png" onerror="x()" alt="p"><svg viewBox="0 0 9 9"><use href="#i${i}"></use><rect fill="url(#g${i})" width="4" height="4"/></svg>`,
    (i) =>
      `<table><tr><td headers="h${i}">cell</td></tr></table><script>x()</script>`,
  ],
  1 << 20,
);

const median = (values) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await startServe({
  binary: join(build, "test_pages_serve_door"),
  args: [],
  env: { TAVLEN_TEST_PAGES: join(top, "frontend/dist-test") },
});
const folder = join(server.home, "Documents", "Bench");
mkdirSync(join(folder, "notes"), { recursive: true });
writeFileSync(join(folder, "notes", "large.md"), note);

const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.goto(
    `${server.base}test/clipboard.html?token=${server.token}&folder=${encodeURIComponent(folder)}&note=notes/large.md`,
  );
  await page
    .locator("#root[data-ready]")
    .waitFor({ state: "attached", timeout: 60_000 });
  const copies = [];
  for (let i = 0; i < RUNS; i++)
    copies.push(await page.evaluate(() => window.clipboardPage.timeCopy()));
  await page.goto(`${server.base}test/html.html?token=${server.token}`);
  await page.locator("#root[data-ready]").waitFor({ state: "attached" });
  const cleans = [];
  for (let i = 0; i < RUNS; i++)
    cleans.push(
      await page.evaluate((h) => window.__htmlPage.timeSanitize(h), html),
    );
  const copy = median(copies.map((c) => c.copy));
  const parse = median(copies.map((c) => c.parse));
  const ours = median(cleans.map((c) => c.ours));
  const defaults = median(cleans.map((c) => c.defaults));
  console.log(
    `copy of a whole 1 MB note        ${copy.toFixed(1)} ms; fresh parse ${parse.toFixed(1)} ms; ratio ${(copy / parse).toFixed(2)}`,
  );
  console.log(
    `note sanitiser on 1 MB of HTML   ${ours.toFixed(1)} ms; DOMPurify defaults ${defaults.toFixed(1)} ms; ratio ${(ours / defaults).toFixed(2)}`,
  );
} finally {
  await browser.close();
  await server.stop();
}

// The note editor in Debian's Chromium, beside a bare CodeMirror editor with the plain markdown
// mode in the same run, both mounted by the editor test page through the test door.
//   node bench/editor_bench.mjs [BUILD]
// Keystroke to paint: a key typed in the middle of a 1 MB note, from the page's keydown to the
// frame after the change (p50, p95 of KEYS keys; goal p95 ≤ 16 ms). Opening: the 1 MB note's
// state built and mounted to its first painted frame (OPENS times). Scrolling: a 10,000-line
// note scrolled a screen at a time from top to bottom, each step to its painted frame.
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { startServe } from "../tests/host/support.mjs";
import { launchChromium } from "./support/chromium.mjs";

const top = resolve(import.meta.dirname, "..");
const build = resolve(process.argv[2] ?? "build");
const KEYS = Number(process.env.KEYS ?? 200);
const OPENS = Number(process.env.OPENS ?? 10);

/** A note of mixed markdown: headings, paragraphs with marks, tags and links, lists, quotes, code. */
function noteText({ bytes, lines }) {
  const blocks = [
    (i) => `## Section ${i}\n`,
    (i) =>
      `Some **bold** and *slanted* words with ==marks==, a #tag${i % 50} and [a link](https://example.com/${i}).\n`,
    (i) => `- item ${i}\n  - nested with \`code\`\n- [ ] a task\n`,
    (i) => `> [!note] Callout ${i}\n> with a body line\n`,
    (i) => "```js\nconst value" + i + " = compute(" + i + ");\n```\n",
    (i) =>
      `Plain text line ${i} that wraps a little further than the others do, to fill the width.\n`,
  ];
  const out = [];
  let size = 0;
  let count = 0;
  for (let i = 0; (bytes && size < bytes) || (lines && count < lines); i++) {
    const block = blocks[i % blocks.length](i) + "\n";
    out.push(block);
    size += Buffer.byteLength(block);
    count += block.split("\n").length - 1;
  }
  const text = out.join("");
  return lines ? text.split("\n").slice(0, lines).join("\n") : text;
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const ms = (values) =>
  `p50 ${quantile(values, 0.5).toFixed(1)} ms, p95 ${quantile(values, 0.95).toFixed(1)} ms`;

const server = await startServe({
  binary: join(build, "test_pages_serve_door"),
  args: [],
  env: { TAVLEN_TEST_PAGES: join(top, "frontend/dist-test") },
});
const folder = join(server.home, "Documents", "Bench");
mkdirSync(folder, { recursive: true });
writeFileSync(join(folder, "large.md"), noteText({ bytes: 1 << 20 }));
writeFileSync(join(folder, "long.md"), noteText({ lines: 10_000 }));

const browser = await launchChromium();

async function open(note, bare) {
  const page = await browser.newPage({
    viewport: { width: 1200, height: 900 },
  });
  const query = `folder=${encodeURIComponent(folder)}&note=${note}&doc=${note}${bare ? "&bare=1" : ""}`;
  await page.goto(
    `${server.base}test/editor.html?token=${server.token}&${query}`,
  );
  await page.waitForFunction(
    () => document.getElementById("root").dataset.ready == "true",
    null,
    { timeout: 60_000 },
  );
  return page;
}

async function keystrokes(bare) {
  const page = await open("large.md", bare);
  await page.evaluate(() => {
    const { view, afterPaint } = window.editorPage;
    window.__keys = [];
    view.contentDOM.addEventListener(
      "keydown",
      () => {
        const start = performance.now();
        afterPaint().then(() => window.__keys.push(performance.now() - start));
      },
      true,
    );
    const middle = view.state.doc.line(Math.floor(view.state.doc.lines / 2));
    view.focus();
    view.dispatch({ selection: { anchor: middle.to }, scrollIntoView: true });
  });
  for (let i = 0; i < KEYS; i++) {
    await page.keyboard.press(i % 10 == 9 ? "Backspace" : "x");
    await page.waitForFunction((n) => window.__keys.length >= n, i + 1);
  }
  const times = await page.evaluate(() => window.__keys);
  await page.close();
  return times;
}

async function opening(bare) {
  const page = await open("large.md", bare);
  const times = [];
  for (let i = 0; i < OPENS; i++)
    times.push(await page.evaluate(() => window.editorPage.reopen()));
  await page.close();
  return times;
}

async function scrolling(bare) {
  const page = await open("long.md", bare);
  const result = await page.evaluate(async () => {
    const { view, afterPaint } = window.editorPage;
    const scroller = view.scrollDOM;
    const steps = [];
    const started = performance.now();
    while (
      scroller.scrollTop + scroller.clientHeight <
      scroller.scrollHeight - 1
    ) {
      const before = performance.now();
      scroller.scrollTop += scroller.clientHeight;
      await afterPaint();
      steps.push(performance.now() - before);
    }
    return { steps, total: performance.now() - started };
  });
  await page.close();
  return result;
}

try {
  for (const [label, bare] of [
    ["note editor", false],
    ["bare CodeMirror, plain markdown", true],
  ]) {
    const keys = await keystrokes(bare);
    const opens = await opening(bare);
    const scroll = await scrolling(bare);
    console.log(
      `${label.padEnd(32)} keystroke to paint (1 MB)   ${ms(keys)} over ${keys.length} keys`,
    );
    console.log(
      `${label.padEnd(32)} open to first paint (1 MB)  ${ms(opens)} over ${opens.length} opens`,
    );
    console.log(
      `${label.padEnd(32)} scroll 10,000 lines          ${ms(scroll.steps)} per screen, ${scroll.steps.length} screens in ${scroll.total.toFixed(0)} ms`,
    );
  }
} finally {
  await browser.close();
  await server.stop();
}

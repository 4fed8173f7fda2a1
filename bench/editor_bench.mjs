// The note editor on the shipped page through a real `tavlen --serve`, beside the bare CodeMirror
// page (one editor with the markdown mode, the same packages) over the same texts, in Debian's
// Chromium; the notes are written into a real channel and opened from its tree.
//   node bench/editor_bench.mjs [BUILD]
// - keystroke: KEYS keys typed in the middle of a 1 MB note of mixed markdown at a person's pace (a
//   key every 100 ms), keydown as the browser got it to the end of the next frame (p50, p95, max;
//   goal p95 ≤ 1.5 × the bare page's) and the long tasks (over 50 ms).
// - opening: the 1 MB note and then a 10,000-line note, click to their text painted, each its first
//   opening on a person's fresh start (OPENS starts).
// - scrolling: the 10,000-line note scrolled a screen at a time from top to bottom, each step to its
//   painted frame.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { launchChromium } from "./support/chromium.mjs";
import { quantile } from "./support/paneBench.mjs";
import {
  BARE_VIEW,
  TAVLEN_VIEW,
  bareTyping,
  freshHome,
  line,
  makeChannel,
  openFromTree,
  openings,
  openShipped,
  printMachine,
  serveBarePage,
  shippedTyping,
  textShown,
  typingLines,
  withHost,
  withPage,
  writeFiles,
} from "./support/shippedPage.mjs";

const build = resolve(process.argv[2] ?? "build");
const binary = join(build, "tavlen");
const KEYS = Number(process.env.KEYS ?? 200);
const OPENS = Number(process.env.OPENS ?? 10);

/** A note of mixed markdown under the heading `marker`: paragraphs with marks, tags and links, lists, quotes, code. */
function noteText(marker, { bytes, lines }) {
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
  return `# ${marker}\n\n${lines ? text.split("\n").slice(0, lines).join("\n") : text}`;
}

// Each note's heading is the word its opening waits for in the editor.
const NOTE_FILES = {
  "large.md": noteText("large", { bytes: 1 << 20 }),
  "long.md": noteText("long", { lines: 10_000 }),
  "Other.md": "# Other\n\nA short note opened between the timed ones.\n",
};

/**
 * The note on screen (`viewOf` reaches its editor view) scrolled a screen at a time from its top to
 * its end, each step to the frame after it; answers the steps' times and the whole.
 */
const scrolling = (page, viewOf) =>
  page.evaluate(async (source) => {
    const view = new Function(`return ${source}`)();
    // What scrolls the note: the editor's own scroller, or a pane around it.
    let scroller = view.scrollDOM;
    for (let at = view.scrollDOM; at; at = at.parentElement)
      if (
        at.scrollHeight > at.clientHeight + 1 &&
        /auto|scroll/.test(getComputedStyle(at).overflowY)
      ) {
        scroller = at;
        break;
      }
    const painted = () =>
      new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
    scroller.scrollTop = 0;
    await painted();
    const steps = [];
    const started = performance.now();
    while (
      scroller.scrollTop + scroller.clientHeight <
      scroller.scrollHeight - 1
    ) {
      const before = performance.now();
      const from = scroller.scrollTop;
      scroller.scrollTop += scroller.clientHeight;
      await painted();
      steps.push(performance.now() - before);
      if (scroller.scrollTop <= from) break;
    }
    return { steps, total: performance.now() - started };
  }, viewOf);

const shippedScrolling = (home, browser) =>
  withHost(binary, home, (server) =>
    withPage(browser, async (page) => {
      await openShipped(page, server);
      await openFromTree(page, "long.md");
      await page.waitForTimeout(1000);
      return scrolling(page, TAVLEN_VIEW);
    }),
  );

const bareScrolling = (browser, base) =>
  withPage(browser, async (page) => {
    await page.goto(`${base}?note=long.md`);
    await textShown(page, "long");
    await page.waitForTimeout(1000);
    return scrolling(page, BARE_VIEW);
  });

const home = freshHome("editor-bench");
const notesFolder = mkdtempSync(join(tmpdir(), "tavlen-editor-notes-"));
writeFiles(notesFolder, NOTE_FILES);
await makeChannel(binary, home, (folder) => writeFiles(folder, NOTE_FILES));
const bare = await serveBarePage(notesFolder);
const browser = await launchChromium();
try {
  printMachine();
  console.log(
    `notes       a 1 MB note of mixed markdown and a 10,000-line note in a channel of three`,
  );
  typingLines(
    `type ${KEYS} keys mid 1 MB`,
    await shippedTyping(binary, home, browser, "large.md", KEYS),
    await bareTyping(browser, bare.base, "large.md", KEYS),
  );

  const names = ["large.md", "long.md"];
  const { ours, theirs } = await openings(
    binary,
    home,
    browser,
    bare.base,
    names,
    OPENS,
    "Other.md",
  );
  for (const [label, name] of [
    ["1 MB", "large.md"],
    ["10,000 lines", "long.md"],
  ]) {
    line(
      `open ${label}, click → text painted p50`,
      quantile(ours[name], 0.5),
      quantile(theirs[name], 0.5),
    );
    line(
      `open ${label}, click → text painted p95`,
      quantile(ours[name], 0.95),
      quantile(theirs[name], 0.95),
    );
  }

  const t = await shippedScrolling(home, browser);
  const b = await bareScrolling(browser, bare.base);
  line(
    "scroll 10,000 lines: a screen → painted p50",
    quantile(t.steps, 0.5),
    quantile(b.steps, 0.5),
  );
  line(
    "scroll 10,000 lines: a screen → painted p95",
    quantile(t.steps, 0.95),
    quantile(b.steps, 0.95),
  );
  line(
    "scroll 10,000 lines: screens",
    String(t.steps.length),
    String(b.steps.length),
    "text",
  );
  line("scroll 10,000 lines: top to end", t.total, b.total);
} finally {
  await browser.close();
  bare.close();
  rmSync(notesFolder, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}

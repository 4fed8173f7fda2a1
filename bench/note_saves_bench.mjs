// The open note's round trips with its file, on the real page through a real `tavlen --serve`, in
// Debian's Chromium.
//   node bench/note_saves_bench.mjs [BUILD]
// Outside change to editor: the note's file rewritten in place, to the frame in which the editor
// shows the new text (RUNS times; goal under 1 s). Ctrl+S to file: from the key to the moment the
// file holds the typed text, polled every 2 ms (RUNS times; goal under 100 ms).
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { startServe } from "../tests/host/support.mjs";
import { launchChromium } from "./support/chromium.mjs";

const build = resolve(process.argv[2] ?? "build");
const RUNS = Number(process.env.RUNS ?? 20);

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const ms = (values) => `p50 ${quantile(values, 0.5).toFixed(0)} ms, p95 ${quantile(values, 0.95).toFixed(0)} ms, max ${Math.max(...values).toFixed(0)} ms`;

const server = await startServe({ binary: join(build, "tavlen") });
const browser = await launchChromium();
try {
  const parent = join(server.home, "Documents");
  mkdirSync(parent, { recursive: true });
  const workspace = await server.ok("create_local_workspace", { parent, name: "Bench", channel: "Notes" });
  const folder = workspace.channels[0].path;
  const file = join(folder, "Note.md");
  writeFileSync(file, "first line\n");
  await server.ok("open_vault", { path: folder });
  const page = await browser.newPage();
  await page.goto(`${server.base}?token=${server.token}`);
  await page.locator('.sidebar-tree-wrap [role="treeitem"][data-path="Note.md"]').click();
  const editor = page.locator(".editor-column .cm-content").first();
  await editor.waitFor();

  // The editor's text as a line list, read in the page on each animation frame until it holds `text`.
  const shownAt = (text) =>
    page.evaluate(
      (want) =>
        new Promise((done) => {
          const look = () => {
            const lines = [...document.querySelectorAll(".editor-column .cm-content .cm-line")].map((l) => l.textContent);
            if (lines.join("\n").includes(want)) done(performance.timeOrigin + performance.now());
            else requestAnimationFrame(look);
          };
          look();
        }),
      text,
    );

  const outside = [];
  for (let run = 1; run <= RUNS; run++) {
    const text = `changed outside ${run}`;
    const shown = shownAt(text);
    const before = Date.now();
    writeFileSync(file, `${text}\n`);
    outside.push((await shown) - before);
  }

  const saves = [];
  await editor.click();
  for (let run = 1; run <= RUNS; run++) {
    await page.keyboard.press("Control+End");
    await page.keyboard.type(` s${run}`);
    const want = `s${run}`;
    const before = performance.now();
    await page.keyboard.press("Control+s");
    while (!readFileSync(file, "utf8").endsWith(want)) await new Promise((r) => setTimeout(r, 2));
    saves.push(performance.now() - before);
    // Past the editor's own write timer, so the next run starts from a written file.
    await new Promise((r) => setTimeout(r, 400));
  }

  console.log(`outside change to editor (${RUNS} runs): ${ms(outside)}`);
  console.log(`Ctrl+S to file (${RUNS} runs): ${ms(saves)}`);
} finally {
  await browser.close();
  await server.stop();
}

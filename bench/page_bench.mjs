// The page's weight and first render, in Debian's Chromium.
//   node bench/page_bench.mjs [BUILD]
// Bundle: the bytes of frontend/dist (fonts included, though a font is fetched only when a face
// shows) against an empty Vite page built the same way. First render: from navigation start to the
// start screen usable (its first button painted, the boot cover gone), the shipped page of a real
// `tavlen --serve` on a fresh home, against the bare CodeMirror page's first paint of a 4 KB note
// and, as a second anchor, the empty page's first paint (both from a static server on loopback);
// the median and spread of RUNS cold loads each.
import { mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { launchChromium } from "./support/chromium.mjs";
import { quantile } from "./support/paneBench.mjs";
import {
  bareFirstPaint,
  line,
  linePrinter,
  markdownNote,
  median,
  paintedWhen,
  printMachine,
  serveBarePage,
  startScreen,
  withPage,
  writeFiles,
} from "./support/shippedPage.mjs";

const top = resolve(import.meta.dirname, "..");
const build = resolve(process.argv[2] ?? "build");
const binary = join(build, "tavlen");
const RUNS = Number(process.env.RUNS ?? 15);

function folderBytes(folder) {
  let total = 0;
  let files = 0;
  let fonts = 0;
  for (const entry of readdirSync(folder, {
    withFileTypes: true,
    recursive: true,
  })) {
    if (!entry.isFile()) continue;
    const size = statSync(join(entry.parentPath, entry.name)).size;
    total += size;
    files += 1;
    if (/\.woff2?$/.test(entry.name)) fonts += size;
  }
  return { total, files, fonts };
}

const EMPTY_MAIN = 'document.getElementById("root").textContent = "empty";\n';

/** The empty page at `base` loaded: the frame after #root first has content. */
const emptyFirstPaint = (browser, base) =>
  withPage(browser, async (page) => {
    await page.goto(base);
    return paintedWhen(
      page,
      () => document.getElementById("root")?.firstChild !== null,
    );
  });

const spread = (times) =>
  `p10 ${quantile(times, 0.1).toFixed(1)}, p90 ${quantile(times, 0.9).toFixed(1)} ms; runs ${times.map((t) => t.toFixed(1)).join(" ")}`;

const notesFolder = mkdtempSync(join(tmpdir(), "tavlen-page-notes-"));
writeFiles(notesFolder, { "Four.md": markdownNote(4 << 10, "Four") });
const empty = await serveBarePage(null, EMPTY_MAIN);
const bare = await serveBarePage(notesFolder);
const browser = await launchChromium();
try {
  printMachine();
  const page = folderBytes(join(top, "frontend/dist"));
  const nothing = folderBytes(empty.dist);
  linePrinter("empty Vite page")(
    "bundle, all files",
    page.total,
    nothing.total,
    "KiB",
  );
  console.log(
    `  the page: ${page.files} files, its fonts ${(page.fonts / 1024).toFixed(1)} KiB; the empty page: ${nothing.files} files`,
  );

  const start = [];
  const paint = [];
  const emptyPaint = [];
  for (let run = 0; run < RUNS; run++) {
    start.push((await startScreen(binary, browser)).at);
    paint.push((await bareFirstPaint(browser, bare.base)).at);
    emptyPaint.push(await emptyFirstPaint(browser, empty.base));
  }
  line(
    "boot → start screen usable (fresh home)",
    median(start),
    median(paint),
    "ms",
    "1.5",
  );
  linePrinter("empty page")(
    "boot → start screen usable (fresh home)",
    median(start),
    median(emptyPaint),
  );
  console.log(`  start screen ${spread(start)}`);
  console.log(`  bare editor first paint ${spread(paint)}`);
  console.log(`  empty page first paint ${spread(emptyPaint)}`);
} finally {
  await browser.close();
  empty.close();
  bare.close();
  rmSync(notesFolder, { recursive: true, force: true });
}

// The page's weight and first paint beside an empty Vite page, in Debian's Chromium.
//   node bench/page_bench.mjs [BUILD]
// Bundle: the bytes of frontend/dist (fonts included, though a font is fetched only when a face
// shows) against an empty Vite project built the same way. First render: from navigation start
// to the moment #root first gets content, the page served by a real `tavlen --serve` and the
// empty page by a plain static server on loopback; the median and spread of RUNS cold loads each.
import { execFileSync } from "node:child_process";
import {
  mkdtempSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { startServe } from "../tests/host/support.mjs";
import { launchChromium } from "./support/chromium.mjs";

const top = resolve(import.meta.dirname, "..");
const build = resolve(process.argv[2] ?? "build");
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

function emptyVitePage() {
  const folder = mkdtempSync(join(tmpdir(), "tavlen-empty-vite-"));
  writeFileSync(
    join(folder, "index.html"),
    '<!doctype html><html><head><meta charset="UTF-8" /><title>empty</title></head>' +
      '<body><div id="root"></div><script type="module" src="/main.js"></script></body></html>',
  );
  writeFileSync(
    join(folder, "main.js"),
    'document.getElementById("root").textContent = "empty";\n',
  );
  execFileSync(
    join(top, "frontend/node_modules/.bin/vite"),
    ["build", "--logLevel", "error", "--outDir", "dist"],
    {
      cwd: folder,
    },
  );
  return folder;
}

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
};
function staticServer(folder) {
  const server = http.createServer((request, response) => {
    const path = new URL(request.url, "http://x").pathname;
    const file = join(folder, path === "/" ? "index.html" : path);
    try {
      const body = readFileSync(file);
      response.writeHead(200, {
        "Content-Type": TYPES[extname(file)] ?? "application/octet-stream",
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () => done(server)),
  );
}

// Records when #root first gets a child, before any of the page's own scripts run.
const WATCH_ROOT = () => {
  new MutationObserver((_, observer) => {
    const root = document.getElementById("root");
    if (root && root.firstChild) {
      window.__firstRender = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
};

async function firstRenders(browser, url) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const context = await browser.newContext();
    await context.addInitScript(WATCH_ROOT);
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.__firstRender !== undefined);
    times.push(await page.evaluate(() => window.__firstRender));
    await context.close();
  }
  times.sort((a, b) => a - b);
  const at = (q) =>
    times[Math.min(times.length - 1, Math.floor(q * times.length))];
  return { median: at(0.5), low: at(0.1), high: at(0.9) };
}

const empty = emptyVitePage();
const server = await startServe({ binary: join(build, "tavlen") });
const plain = await staticServer(join(empty, "dist"));
const pageFiles = await staticServer(join(top, "frontend/dist"));
const browser = await launchChromium();
try {
  const page = folderBytes(join(top, "frontend/dist"));
  const bare = folderBytes(join(empty, "dist"));
  const kib = (n) => (n / 1024).toFixed(1);
  console.log(
    `bundle      page ${kib(page.total)} KiB in ${page.files} files, empty Vite page ${kib(bare.total)} KiB` +
      ` in ${bare.files} files, ratio ${(page.total / bare.total).toFixed(1)}; the page's fonts ${kib(page.fonts)} KiB`,
  );
  const ours = await firstRenders(
    browser,
    `${server.base}?token=${server.token}`,
  );
  const theirs = await firstRenders(
    browser,
    `http://127.0.0.1:${plain.address().port}/`,
  );
  // The same files from the plain server: what the page costs apart from the serve door.
  const files = await firstRenders(
    browser,
    `http://127.0.0.1:${pageFiles.address().port}/`,
  );
  const ms = (r) =>
    `${r.median.toFixed(1)} ms (p10 ${r.low.toFixed(1)}, p90 ${r.high.toFixed(1)})`;
  console.log(
    `first render page through the serve door ${ms(ours)}, ratio ${(ours.median / theirs.median).toFixed(2)}`,
  );
  console.log(
    `first render page from a plain server    ${ms(files)}, ratio ${(files.median / theirs.median).toFixed(2)}`,
  );
  console.log(`first render empty Vite page              ${ms(theirs)}`);
} finally {
  await browser.close();
  plain.close();
  pageFiles.close();
  await server.stop();
  rmSync(empty, { recursive: true, force: true });
}

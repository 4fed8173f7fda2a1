// The channel checks page over a 50,000-note channel (TAVLEN_BENCH_NOTES to change the count), on the
// product page through a real `tavlen --serve`, in Debian's Chromium:
//   node bench/channel_checks_bench.mjs [BUILD]
// Baseline: the host's own `vault_checks` round trip (median of RUNS). Page: the time from asking
// for the checks (opening the page, then "Run again") to the frame after the summary shows, with
// whether the progress line was on screen meanwhile. Goal: the page's median within 2x the
// baseline's, and no long task over 200 ms while the page opens and runs the checks (a
// PerformanceObserver of long tasks in the page). The Sync page above the checks reads the
// channel's statistics once as it opens: the time from opening it to the frame after its glance
// tiles and activity show is set beside the host's own `vault_stats` round trip.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { eventLog, openForeground, startServe } from "../tests/host/support.mjs";
import { launchChromium } from "./support/chromium.mjs";
import { writeBenchChannel } from "./support/benchChannel.mjs";

const build = resolve(process.argv[2] ?? "build");
const NOTES = Number(process.env.TAVLEN_BENCH_NOTES ?? 50_000);
const RUNS = Number(process.env.RUNS ?? 7);
const median = (values) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// In the page, before it loads: every long task's duration.
const WATCH_LONG_TASKS = () => {
  window.longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      window.longTasks.push(entry.duration);
  }).observe({ type: "longtask", buffered: true });
};

// In the page: clicks `selector` and answers the milliseconds to the frame after the summary shows
// once the progress line has gone, and whether the progress line showed.
const TIME_RUN = (selector) =>
  new Promise((done) => {
    const start = performance.now();
    let progressSeen = false;
    let checksMs = null;
    let glanceMs = null;
    const finish = () => {
      observer.disconnect();
      requestAnimationFrame(() =>
        done({ ms: checksMs, progressSeen, glanceMs }),
      );
    };
    const check = () => {
      const progress = document.querySelector(".checks-progress");
      if (progress?.textContent) progressSeen = true;
      const headline = document.querySelector(".checks-headline");
      if (checksMs === null && headline && progress && !progress.textContent)
        checksMs = performance.now() - start;
      // Only the page's first opening reads the statistics; "Run again" reads the checks alone.
      const glance =
        document.querySelector(".sync-glance .glance-tile") &&
        document.querySelector(".sync-activity");
      if (glanceMs === null && glance) glanceMs = performance.now() - start;
      if (
        checksMs !== null &&
        (glanceMs !== null || !selector.startsWith("[data-bench"))
      )
        finish();
    };
    const observer = new MutationObserver(check);
    observer.observe(document.body, {
      subtree: true,
      childList: true,
      characterData: true,
    });
    document.querySelector(selector).click();
  });

const home = mkdtempSync(join(tmpdir(), "tavlen-checks-bench-"));
const server = await startServe({ binary: join(build, "tavlen"), home });
const browser = await launchChromium();
try {
  // A channel of a workspace kept here, so the page opens it as it would on start.
  const parent = join(home, "Documents");
  mkdirSync(parent, { recursive: true });
  const workspace = await server.ok("create_local_workspace", {
    parent,
    name: "Bench",
    channel: "Checks",
  });
  const folder = workspace.channels[0].path;
  writeBenchChannel(folder, NOTES);
  const log = await eventLog(server);
  const { epoch } = await openForeground({ server, log }, folder, 600_000);
  log.close();

  const host = [];
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now();
    const answer = await server.call("vault_checks", {
      liveDocs: {},
      expectedEpoch: epoch,
    });
    if (answer.status !== 200) throw new Error(`vault_checks: ${answer.text}`);
    host.push(performance.now() - start);
  }
  const hostStats = [];
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now();
    const answer = await server.call("vault_stats", {
      liveDocs: {},
      todayStartMs: new Date().setHours(0, 0, 0, 0),
      expectedEpoch: epoch,
    });
    if (answer.status !== 200) throw new Error(`vault_stats: ${answer.text}`);
    hostStats.push(performance.now() - start);
  }

  const page = await browser.newPage();
  await page.addInitScript(WATCH_LONG_TASKS);
  await page.goto(`${server.base}?token=${server.token}`);
  await page.locator('[role="treeitem"]').first().waitFor({ timeout: 120_000 });
  await page.waitForTimeout(2000);
  await page.evaluate(() => (window.longTasks.length = 0));
  await page.keyboard.press("Control+Comma");
  const link = page
    .getByRole("navigation", { name: "Settings pages" })
    .getByRole("link", { name: "Sync" });
  await link.waitFor();
  await link.evaluate((el) => el.setAttribute("data-bench", "sync"));

  // The first run opens the page, which also reads the statistics; the next runs are "Run again".
  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    runs.push(
      await page.evaluate(
        TIME_RUN,
        i === 0 ? '[data-bench="sync"]' : ".checks-head button",
      ),
    );
  }
  const longTasks = await page.evaluate(() => window.longTasks);
  const hostMedian = median(host);
  const pageMedian = median(runs.map((r) => r.ms));
  console.log(`notes ${NOTES}, runs ${RUNS}`);
  console.log(
    `vault_checks alone       median ${hostMedian.toFixed(0)} ms (${host.map((t) => t.toFixed(0)).join(", ")})`,
  );
  console.log(
    `page first results       median ${pageMedian.toFixed(0)} ms (${runs.map((r) => r.ms.toFixed(0)).join(", ")})`,
  );
  console.log(
    `ratio                    ${(pageMedian / hostMedian).toFixed(2)}x (goal <= 2x)`,
  );
  console.log(
    `progress line shown      ${runs.filter((r) => r.progressSeen).length} of ${runs.length} runs`,
  );
  console.log(
    `vault_stats alone        median ${median(hostStats).toFixed(0)} ms; Sync page glance and activity shown after ${runs[0].glanceMs.toFixed(0)} ms`,
  );
  console.log(
    `long tasks               ${longTasks.length}, longest ${Math.max(0, ...longTasks).toFixed(0)} ms (goal <= 200 ms)`,
  );
} finally {
  await browser.close();
  await server.stop();
  rmSync(home, { recursive: true, force: true });
}

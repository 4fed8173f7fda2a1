// The search dialog of the shipped page through a real `tavlen --serve`, over a 50,000-note channel
// (TAVLEN_BENCH_NOTES to change the count), in Debian's Chromium, as a person searches:
//   node bench/search_bench.mjs [BUILD]
// The channel is made and indexed by a first host; a second host on the same folders serves the
// page, whose start reopens the channel. For each of a few 10-letter queries (RUNS rounds, 5 unless
// told), the dialog is opened with Ctrl+F and the query typed a key at a time: a pass at a person's
// pace (KEY_MS between keys, 120 unless told) and a pass with no pause. Per query, the time from the
// last key to the frame after the dialog shows the hits of that very query, with its real wait after
// typing. That time is split where the page sent the call (before it the wait after typing) and
// where it read the host's answer: before it the host's share (the call's trip, seen from the page),
// after it the page's (taking the answer, rendering the rows, the next frame). The anchor, in the same run: the host's own `search_notes`
// round trip from node for the same queries. Each line prints Tavlen, the anchor and the ratio, also
// for the time from the call sent to the hits shown (the figure without the wait after typing).
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { eventLog, openForeground, startServe } from "../tests/host/support.mjs";
import { launchChromium } from "./support/chromium.mjs";
import { writeBenchChannel } from "./support/benchChannel.mjs";
import { quantile } from "./support/paneBench.mjs";

const build = resolve(process.argv[2] ?? "build");
const binary = join(build, "tavlen");
const NOTES = Number(process.env.TAVLEN_BENCH_NOTES ?? 50_000);
const RUNS = Number(process.env.RUNS ?? 5);
const KEY_MS = Number(process.env.KEY_MS ?? 120);
const QUERIES = ["river ston", "copper led", "garden sig", "meadow har", "plan idea ", "ledger pla"];

// In the page: when each `search_notes` call was sent and when its answer was read, by query, and
// how many calls went out.
const WATCH_ANSWERS = () => {
  window.searchAnswers = new Map();
  window.searchCalls = 0;
  const send = window.fetch;
  window.fetch = async (input, init) => {
    const searching = String(input).endsWith("/search_notes");
    if (searching) window.searchCalls++;
    const sent = performance.now();
    const response = await send(input, init);
    if (searching) {
      const { query } = JSON.parse(init.body);
      const body = await response.clone().arrayBuffer();
      window.searchAnswers.set(query, { sent, read: performance.now(), bytes: body.byteLength });
    }
    return response;
  };
  // The time of the last key pressed, as the page got it.
  window.addEventListener("keydown", (e) => (window.lastKeyAt = e.timeStamp), { capture: true });
};

// Starts watching the open dialog for the hits of `query`: `window.hitsShownAt` is the time of the
// frame after they show (-1 after two minutes without them), `window.hitsRows` the rows it shows.
const WATCH_HITS = (query) => {
  window.hitsShownAt = null;
  window.searchAnswers.delete(query);
  window.searchCalls = 0;
  const dialog = document.querySelector(".search-dialog");
  const until = performance.now() + 120_000;
  const check = () => {
    if (dialog.dataset.query === query)
      requestAnimationFrame(() => {
        window.hitsShownAt = performance.now();
        window.hitsRows = dialog.querySelectorAll(".search-hit").length;
      });
    else if (performance.now() > until) window.hitsShownAt = -1;
    else requestAnimationFrame(check);
  };
  check();
};

const home = mkdtempSync(join(tmpdir(), "tavlen-search-bench-"));
const documents = join(home, "Documents");
mkdirSync(documents, { recursive: true });

/** A host on the bench's home, stopped once `run` ends (the home stays for the next host). */
async function withHost(run) {
  const server = await startServe({ binary, home, keepHome: true });
  try {
    return await run(server);
  } finally {
    await server.stop();
  }
}

/** Opens the search dialog with Ctrl+F, types `query` with `delay` ms between keys; the query's times. */
async function searchOnce(page, query, delay) {
  await page.keyboard.press("Control+F");
  const field = page.locator('.search-dialog input[aria-label="Search notes"]');
  await field.waitFor();
  await page.waitForFunction(() => document.activeElement?.matches('.search-dialog input[aria-label="Search notes"]'));
  await page.evaluate(WATCH_HITS, query);
  await page.keyboard.type(query, { delay });
  await page.waitForFunction(() => window.hitsShownAt !== null, null, { timeout: 150_000 });
  const times = await page.evaluate((q) => {
    const answer = window.searchAnswers.get(q);
    const key = window.lastKeyAt;
    return {
      shown: window.hitsShownAt - key,
      sent: answer.sent - key,
      read: answer.read - key,
      calls: window.searchCalls,
      rows: window.hitsRows,
    };
  }, query);
  if (times.shown < 0) throw new Error(`the dialog never showed the hits of "${query}"`);
  await page.keyboard.press("Escape");
  await page.locator(".search-dialog").waitFor({ state: "detached" });
  return times;
}

const browser = await launchChromium();
try {
  console.log(`machine     ${execFileSync("uptime").toString().trim()}`);

  // The channel, made and indexed once, then left as the channel to reopen at start.
  await withHost(async (server) => {
    const workspace = await server.ok("create_local_workspace", { parent: documents, name: "Bench", channel: "Notes" });
    const folder = workspace.channels[0].path;
    writeBenchChannel(folder, NOTES);
    const log = await eventLog(server);
    await openForeground({ server, log }, folder, 900_000);
    log.close();
  });

  const result = await withHost(async (server) => {
    const log = await eventLog(server);
    const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
    await context.addInitScript(WATCH_ANSWERS);
    const page = await context.newPage();
    try {
      await page.goto(`${server.base}?token=${server.token}`);
      await page.locator('.sidebar-tree-wrap [role="treeitem"]').first().waitFor({ timeout: 300_000 });
      await log.waitFor((e) => e.name === "index-ready", 900_000);
      log.close();
      // A first start after an update tells what is new; it stands over the page until closed.
      const news = page.locator('dialog[open][aria-label="What\'s new"]');
      if (await news.count()) {
        await page.keyboard.press("Escape");
        await news.waitFor({ state: "detached" });
      }

      await searchOnce(page, "warm up q", 0); // the first searches warm the index's caches
      const host = [];
      for (let run = 0; run < RUNS; run++) {
        for (const query of QUERIES) {
          const start = performance.now();
          await server.ok("search_notes", { query });
          host.push(performance.now() - start);
        }
      }
      const passes = {};
      for (const delay of [KEY_MS, 0]) {
        const times = [];
        for (let run = 0; run < RUNS; run++)
          for (const query of QUERIES) times.push(await searchOnce(page, query, delay));
        passes[delay] = times;
      }
      return { host, passes };
    } finally {
      await context.close();
    }
  });

  const anchor50 = quantile(result.host, 0.5);
  const anchor95 = quantile(result.host, 0.95);
  const line = (label, values, q) => {
    const ours = quantile(values, q);
    const anchor = q === 0.5 ? anchor50 : anchor95;
    console.log(
      `${label.padEnd(48)} Tavlen ${`${ours.toFixed(1)} ms`.padStart(10)}   host trip ${`${anchor.toFixed(1)} ms`.padStart(9)}   ratio ${(ours / anchor).toFixed(2)}`,
    );
  };
  console.log(`channel     ${NOTES} notes; ${QUERIES.length} queries of 10 letters, ${RUNS} rounds per pass`);
  for (const [delay, times] of Object.entries(result.passes).sort(([a], [b]) => b - a)) {
    const pace = Number(delay) > 0 ? `${delay} ms a key` : "no pause";
    // Also without the fixed wait after typing: the call and the page's work, beside the bare call.
    const figures = [
      ["last key → hits shown", (t) => t.shown],
      ["call sent → hits shown", (t) => t.shown - t.sent],
    ];
    for (const [what, pick] of figures)
      for (const q of [0.5, 0.95]) line(`typed ${pace}: ${what} p${q * 100}`, times.map(pick), q);
    for (const q of [0.5, 0.95]) {
      const part = (label, pick) => `${label} ${quantile(times.map(pick), q).toFixed(1)} ms`;
      console.log(
        `  p${q * 100} split: ${part("last key → call sent (the wait after typing)", (t) => t.sent)}, ` +
          `${part("call sent → answer read (the host's share)", (t) => t.read - t.sent)}, ` +
          `${part("answer read → hits shown (the page's share)", (t) => t.shown - t.read)}`,
      );
    }
    const calls = times.map((t) => t.calls);
    const rows = times.map((t) => t.rows);
    console.log(
      `  searches sent per query ${Math.min(...calls)}–${Math.max(...calls)}, rows on the frame shown ${Math.min(...rows)}–${Math.max(...rows)}`,
    );
  }
  console.log(
    `host search_notes trip from node: p50 ${anchor50.toFixed(1)} ms, p95 ${anchor95.toFixed(1)} ms, max ${Math.max(...result.host).toFixed(1)} ms`,
  );
} finally {
  await browser.close();
  rmSync(home, { recursive: true, force: true });
}

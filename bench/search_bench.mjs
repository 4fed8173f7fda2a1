// The search dialog over a 50,000-note channel (TAVLEN_BENCH_NOTES to change the count), in
// Debian's Chromium through the test door, searching at each keystroke (no pause after typing):
//   node bench/search_bench.mjs [BUILD]
// Each of a few 10-letter queries is typed one letter at a time; per letter, the time from the
// field's change to the frame after the dialog shows the hits of that very query. Goal: p95 ≤ 50 ms.
// That time is split where the page has read the host's answer: before it the host's share (the
// call's trip), after it the page's (taking the answer, rendering the rows, the next frame).
// Baseline in the same run: the host's own `search_notes` round trip for the same queries.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { eventLog, openForeground, startServe } from "../tests/host/support.mjs";
import { launchChromium } from "./support/chromium.mjs";
import { writeBenchChannel } from "./support/benchChannel.mjs";

const build = resolve(process.argv[2] ?? "build");
const NOTES = Number(process.env.TAVLEN_BENCH_NOTES ?? 50_000);
const QUERIES = ["river ston", "copper led", "garden sig", "meadow har", "plan idea ", "ledger pla"];
const pages = resolve(import.meta.dirname, "../frontend/dist-test");

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

// In the page: notes when each `search_notes` answer arrived (its body read), by query.
const WATCH_ANSWERS = () => {
  window.searchAnswers = new Map();
  const send = window.fetch;
  window.fetch = async (input, init) => {
    const response = await send(input, init);
    if (String(input).endsWith("/search_notes")) {
      const { query } = JSON.parse(init.body);
      const body = await response.clone().arrayBuffer();
      window.searchAnswers.set(query, { at: performance.now(), bytes: body.byteLength });
    }
    return response;
  };
};

// Types `query` letter by letter into the dialog's field; answers, per letter, the milliseconds
// from the change to the hits shown and to the host's answer read.
const TYPE_QUERY = async (query) => {
  const field = document.querySelector('input[aria-label="Search notes"]');
  const dialog = document.querySelector(".search-dialog");
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const times = [];
  const answered = [];
  for (let i = 1; i <= query.length; i++) {
    const text = query.slice(0, i);
    window.searchAnswers?.delete(text);
    const start = performance.now();
    const shown = new Promise((done) => {
      const check = () => dialog.dataset.query === text && (observer.disconnect(), requestAnimationFrame(() => done()));
      const observer = new MutationObserver(check);
      observer.observe(dialog, { attributes: true });
      check();
    });
    setValue.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await shown;
    times.push(performance.now() - start);
    answered.push((window.searchAnswers?.get(text)?.at ?? NaN) - start);
  }
  return { times, answered };
};

const home = mkdtempSync(join(tmpdir(), "tavlen-search-bench-"));
const server = await startServe({
  binary: join(build, "test_pages_serve_door"),
  args: [],
  env: { TAVLEN_TEST_PAGES: pages },
  home,
});
const browser = await launchChromium();
try {
  const documents = join(home, "Documents");
  mkdirSync(documents, { recursive: true });
  const workspace = await server.ok("create_local_workspace", { parent: documents, name: "Bench", channel: "Notes" });
  const folder = workspace.channels[0].path;
  writeBenchChannel(folder, NOTES);
  const log = await eventLog(server);
  await openForeground({ server, log }, folder, 600_000);
  log.close();

  const host = [];
  for (const query of QUERIES) {
    for (let i = 1; i <= query.length; i++) {
      const start = performance.now();
      await server.ok("search_notes", { query: query.slice(0, i) });
      host.push(performance.now() - start);
    }
  }

  const page = await (await browser.newContext()).newPage();
  await page.addInitScript(WATCH_ANSWERS);
  await page.goto(`${server.base}test/search.html?token=${server.token}`);
  await page.locator(".search-dialog").waitFor();
  await page.evaluate(TYPE_QUERY, "warm up q"); // the first searches warm the index's caches
  const times = [];
  const answered = [];
  for (const query of QUERIES) {
    await page.evaluate(() => {
      const field = document.querySelector('input[aria-label="Search notes"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, "");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    const letters = await page.evaluate(TYPE_QUERY, query);
    if (process.env.SEARCH_LOG) console.log(query, letters.times.map((t) => t.toFixed(0)).join(" "));
    times.push(...letters.times);
    answered.push(...letters.answered);
  }
  const row = (values) =>
    `p50 ${quantile(values, 0.5).toFixed(1)} ms, p95 ${quantile(values, 0.95).toFixed(1)} ms, max ${Math.max(...values).toFixed(1)} ms`;
  console.log(`channel                 ${NOTES} notes, ${QUERIES.length} queries of 10 letters, ${times.length} keystrokes`);
  console.log(`keystroke to hits shown ${row(times)} (goal p95 ≤ 50 ms)`);
  console.log(`keystroke to answer read ${row(answered)} (the host's share, seen from the page)`);
  console.log(`answer to hits shown    ${row(times.map((t, i) => t - answered[i]))} (the page's share)`);
  console.log(`host search_notes trip  ${row(host)} (from node, same queries)`);
} finally {
  await browser.close();
  await server.stop();
  rmSync(home, { recursive: true, force: true });
}

// The open note's live session and the channel's document store, in Debian's Chromium.
//   node bench/live_session_bench.mjs [BUILD]
// Keystroke round trip: one character typed in a note session until a second session on the same
// note (same page, same sync server stand-in on loopback) shows it; beside it, the round trip of a
// one-byte message through a plain WebSocket echo server, so the ratio is what the sync adds.
// Memory: the page's JS heap with 50,000 notes known to a channel's document store (their state
// vectors, as the manifest gives them), beside the same rows in a plain Map; and the store after
// one update to each of 2,000 notes, half of them asked to stay resident (the budget keeps 200).
// The page is a test page (frontend/testpages/live_session.*, built by `npm run build`) served by
// the test-pages door, under the shipped security policy.
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { WebSocketServer } from "../frontend/node_modules/ws/wrapper.mjs";
import { startServe, testProgram } from "../tests/host/support.mjs";
import { startStandin } from "../tests/standin/server.mjs";
import { addLiveNote } from "../tests/standin/live_note.mjs";
import { launchChromium } from "./support/chromium.mjs";

const top = resolve(import.meta.dirname, "..");
const build = resolve(process.argv[2] ?? "build");
process.env.TAVLEN_BINARY ??= resolve(build, "tavlen");
const TRIPS = Number(process.env.TRIPS ?? 300);
const NOTES = Number(process.env.NOTES ?? 50_000);
const pages = resolve(top, "frontend/dist-test");
if (!existsSync(resolve(pages, "live_session.html"))) {
  console.log(
    "live_session_bench: frontend/dist-test/live_session.html is missing (run npm run build in frontend/)",
  );
  process.exit(1);
}

const stats = (times) => {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) =>
    sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p95: at(0.95) };
};
const ms = (v) => `${v.toFixed(2)} ms`;
const mb = (v) => `${(v / 1048576).toFixed(1)} MiB`;

const standin = await startStandin();
const { vaultId, docId, mint } = addLiveNote(standin);
const echo = new WebSocketServer({ host: "127.0.0.1", port: 0 });
echo.on("connection", (ws) => ws.on("message", (data) => ws.send(data)));
await new Promise((r) => echo.once("listening", r));

const serve = await startServe({
  binary: testProgram("test_pages_serve_door"),
  args: [],
  env: { TAVLEN_TEST_PAGES: pages },
});
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.exposeFunction("mintSyncToken", mint);
  await page.goto(`${serve.base}test/live_session.html?token=${serve.token}`);
  await page.waitForFunction(() => window.liveBench !== undefined);
  const wsUrl = `${standin.url.replace("http:", "ws:")}/sync`;

  const sync = stats(
    await page.evaluate(
      ([u, v, d, n]) => window.liveBench.roundTrips(u, v, d, n),
      [wsUrl, vaultId, docId, TRIPS],
    ),
  );
  const plain = stats(
    await page.evaluate(
      ([u, n]) => window.liveBench.echoTrips(u, n),
      [`ws://127.0.0.1:${echo.address().port}`, TRIPS],
    ),
  );

  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send("HeapProfiler.collectGarbage");
    return (await cdp.send("Runtime.getHeapUsage")).usedSize;
  };
  const base = await heap();
  const known = await page.evaluate(
    (n) => window.liveBench.knowNotes(n),
    NOTES,
  );
  const storeHeap = (await heap()) - base;
  await page.evaluate(() => window.liveBench.drop());
  const base2 = await heap();
  await page.evaluate((n) => window.liveBench.plainMap(n), NOTES);
  const mapHeap = (await heap()) - base2;
  await page.evaluate(() => window.liveBench.drop());
  const base3 = await heap();
  const across = await page.evaluate(
    (n) => window.liveBench.applyAcross(n),
    2_000,
  );
  const acrossHeap = (await heap()) - base3;

  console.log(
    `keystroke round trip (${TRIPS} trips)    median ${ms(sync.median)}  p95 ${ms(sync.p95)}`,
  );
  console.log(
    `plain WebSocket echo (${TRIPS} trips)    median ${ms(plain.median)}  p95 ${ms(plain.p95)}`,
  );
  console.log(
    `  ratio (median)                       ${(sync.median / plain.median).toFixed(1)}x`,
  );
  console.log(
    `page heap, ${known} notes known to the store   ${mb(storeHeap)}  (${(storeHeap / known).toFixed(0)} B a note)`,
  );
  console.log(`page heap, the same rows in a plain Map    ${mb(mapHeap)}`);
  console.log(
    `  ratio                                ${(storeHeap / mapHeap).toFixed(2)}x`,
  );
  console.log(
    `page heap after updates to 2,000 notes     ${mb(acrossHeap)}  (${across.resident} resident, ${across.known} known)`,
  );
} finally {
  await browser.close();
  await serve.stop();
  echo.close();
  await standin.stop();
}

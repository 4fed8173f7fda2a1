// Commands beside map tiles that wait on a silent tile server: the round trips of `open_vault`
// (two channels of 2,000 notes in turn) and `search_notes` through the serve door, first with no
// tile out, then with 40 `map_tile` calls held by a tile server that accepts and never answers.
//   node bench/map_tile_hold_bench.mjs [BUILD]
// Baseline in the same run: the same calls with no tile held; the ratio of the medians is printed.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { eventLog, openForeground } from "../tests/host/support.mjs";
import { startServeWithTiles } from "../tests/host/tile_server.mjs";
import { writeBenchChannel } from "./support/benchChannel.mjs";

const build = resolve(process.argv[2] ?? "build");
process.env.TAVLEN_BINARY = join(build, "tavlen");
const ROUNDS = Number(process.env.RUNS ?? 20);
const HELD = 40;

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

async function timed(call) {
  const start = performance.now();
  const answer = await call();
  if (answer.status !== 200) throw new Error(answer.text);
  return performance.now() - start;
}

const work = mkdtempSync(join(tmpdir(), "tavlen-tile-hold-bench-"));
const channels = ["one", "two"].map((name) => join(work, name));
for (const folder of channels) writeBenchChannel(folder, 2_000);
const { app, tiles, stop } = await startServeWithTiles();
const log = await eventLog(app);
const live = { server: app, log };

async function measure() {
  const opens = [];
  for (let i = 0; i < ROUNDS; i += 1)
    opens.push(await timed(() => app.call("open_vault", { path: channels[i % 2] })));
  await openForeground(live, channels[0]);
  const searches = [];
  for (let i = 0; i < ROUNDS; i += 1)
    searches.push(await timed(() => app.call("search_notes", { query: "river stone" })));
  return { opens, searches };
}

try {
  await openForeground(live, channels[1]);
  const free = await measure();
  for (let i = 0; i < HELD; i += 1) {
    tiles.script.set(`/12/${i}/0.png`, { hang: true });
    app.call("map_tile", { z: 12, x: i, y: 0 }).catch(() => {});
  }
  while (tiles.requests.length < 2) await new Promise((r) => setTimeout(r, 20));
  const held = await measure();
  const ms = (v) => `${v.toFixed(1).padStart(8)} ms`;
  console.log(`rounds: ${ROUNDS}, tiles held: ${HELD}`);
  console.log("command        no tile (median, p95)      40 held (median, p95)      ratio");
  for (const [name, key] of [["open_vault", "opens"], ["search_notes", "searches"]]) {
    const a = quantile(free[key], 0.5);
    const b = quantile(held[key], 0.5);
    console.log(`${name.padEnd(14)} ${ms(a)} ${ms(quantile(free[key], 0.95))}   ${ms(b)} ${ms(quantile(held[key], 0.95))}   ${(b / a).toFixed(2)}`);
  }
} finally {
  log.close();
  await stop();
  rmSync(work, { recursive: true, force: true });
}

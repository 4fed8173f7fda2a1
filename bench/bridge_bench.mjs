// The note bridge: hydration of a note whose history holds 10,000 updates (in-memory store), a
// three-way merge into a 1 MB note (an edit on each side), and keystroke to file written for a
// 100 KB note over the serve door (the write debounce left out: the write is flushed at once).
//   node bench/bridge_bench.mjs [build]      (the host: TAVLEN_BINARY, or <build>/tavlen)
// Prints the median and spread of RUNS runs of each, after a warm-up run.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build } from "../frontend/node_modules/vite/dist/node/index.js";
import { startServe } from "../tests/host/support.mjs";

const top = resolve(import.meta.dirname, "..");
const RUNS = Number(process.env.RUNS ?? 15);
const binary =
  process.env.TAVLEN_BINARY ??
  resolve(top, process.argv[2] ?? "build", "tavlen");

const out = mkdtempSync(join(tmpdir(), "tavlen-bridge-bench-"));
await build({
  configFile: false,
  logLevel: "silent",
  root: top,
  build: {
    ssr: resolve(top, "bench/bridgeBenchEntry.ts"),
    outDir: out,
    emptyOutDir: true,
    rollupOptions: { output: { entryFileNames: "bridge.mjs" } },
  },
  ssr: { noExternal: true },
  // The entry sits outside the page's folder: it finds Yjs where the page does.
  resolve: {
    alias: { yjs: resolve(top, "frontend/node_modules/yjs/dist/yjs.mjs") },
  },
});
const { NoteBridge, memoryIo, bridgeIo, useServedHost, openVault, Y } =
  await import(join(out, "bridge.mjs"));

async function measure(name, runs, step) {
  await step();
  const times = [];
  for (let i = 0; i < runs; i += 1) times.push(await step());
  times.sort((a, b) => a - b);
  const at = (q) =>
    times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`${name}, ${runs} runs`);
  console.log(
    `median ${at(0.5).toFixed(2)} ms   p10 ${at(0.1).toFixed(2)} ms   p90 ${at(0.9).toFixed(2)} ms`,
  );
}
const since = (start) => Number(process.hrtime.bigint() - start) / 1e6;

// A history of 10,000 small edits, typed one after another.
const source = new Y.Doc();
const history = [];
source.on("update", (u) => history.push(u));
const text = source.getText("content");
for (let i = 0; i < 10_000; i += 1) {
  if (i % 50 === 49) text.delete(text.length - 3, 2);
  else text.insert(text.length, i % 10 === 9 ? "\n" : `w${i} `);
}
await measure("hydrate a note of 10,000 updates", RUNS, async () => {
  const io = memoryIo();
  io.files.set("n.md", text.toString());
  io.doc("d").updates.push(...history);
  const start = process.hrtime.bigint();
  const bridge = await NoteBridge.open(io, {
    docId: "d",
    path: "n.md",
    ingestOnOpen: false,
  });
  const ms = since(start);
  bridge.destroy();
  return ms;
});

const lines = [];
for (let i = 0, size = 0; size < 1_048_576; i += 1) {
  lines.push(`line ${i} of the large note, with a few words in it\n`);
  size += lines[i].length;
}
const big = lines.join("");
await measure("three-way merge into a 1 MB note", RUNS, async () => {
  const io = memoryIo();
  io.files.set("big.md", big);
  const bridge = await NoteBridge.open(io, {
    docId: "big",
    path: "big.md",
    ingestOnOpen: false,
    config: { egestDebounceMs: 600_000 },
  });
  bridge.edit((t) => t.insert(100, "typed here "));
  io.files.set(
    "big.md",
    big.replace("line 18000 of", "line 18000, changed outside, of"),
  );
  const start = process.hrtime.bigint();
  await bridge.ingestNow();
  const ms = since(start);
  bridge.destroy();
  return ms;
});

const folder = mkdtempSync(join(tmpdir(), "tavlen-bridge-bench-channel-"));
writeFileSync(
  join(folder, "k.md"),
  "a line of a hundred-kilobyte note\n".repeat(3000),
);
const server = await startServe({ binary });
try {
  useServedHost(server.base, server.token);
  const { epoch } = await openVault(folder);
  const bridge = await NoteBridge.open(bridgeIo(epoch), {
    docId: "k",
    path: "k.md",
    ingestOnOpen: false,
  });
  await measure(
    "keystroke to file written, 100 KB note, serve door",
    RUNS * 4,
    async () => {
      const start = process.hrtime.bigint();
      bridge.edit((t) => t.insert(t.length >> 1, "k"));
      await bridge.flushEgest();
      return since(start);
    },
  );
  await bridge.whenPersisted();
  bridge.destroy();
} finally {
  await server.stop();
  rmSync(folder, { recursive: true, force: true });
  rmSync(out, { recursive: true, force: true });
}

// Backfill of 5,000 notes over the channel socket: a stand-in channel of NOTES notes, each a few
// hundred characters, sent to a fresh client (empty manifest) until its drain is idle; then the
// same client's reconnect with its manifest and marker (nothing to send). The client is the page's
// module, bundled as the page builds it.
//   node bench/backfill_bench.mjs
// Prints the median and spread of RUNS backfills.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build } from "../frontend/node_modules/vite/dist/node/index.js";
import { WebSocket } from "../frontend/node_modules/ws/wrapper.mjs";
import * as Y from "../frontend/node_modules/yjs/dist/yjs.mjs";
import { startStandin } from "../tests/standin/server.mjs";
import { addChannelNotes } from "../tests/standin/sockets/channelNotes.mjs";

const top = resolve(import.meta.dirname, "..");
const RUNS = Number(process.env.RUNS ?? 5);
const NOTES = Number(process.env.NOTES ?? 5_000);

const out = mkdtempSync(join(tmpdir(), "backfill-bench-"));
await build({
  configFile: false,
  logLevel: "silent",
  build: {
    outDir: out,
    lib: {
      entry: resolve(top, "frontend/src/sync/vaultSyncClient.ts"),
      formats: ["es"],
      fileName: () => "client.mjs",
    },
  },
});
const { VaultSyncClient } = await import(join(out, "client.mjs"));
rmSync(out, { recursive: true, force: true });

const standin = await startStandin();
const notes = {};
for (let i = 0; i < NOTES; i += 1)
  notes[`n${i}.md`] = `# Note ${i}\n\n${"Some words of the note. ".repeat(12)}`;
const { vaultId, mintVaultSyncToken } = addChannelNotes(standin, notes);
const api = {
  getBaseUrl: () => standin.url,
  getClientId: () => "bench",
  vaultSyncToken: mintVaultSyncToken,
};

function sinkOf() {
  const docs = new Map();
  let marker = null;
  return {
    docs,
    whenReady: async () => {},
    knownDocs: () => [...docs.keys()],
    stateVector: (id) => Y.encodeStateVector(docs.get(id)),
    recentDocs: () => [],
    markerForHello: async () => marker,
    storeMarker: async (m) => ((marker = m), true),
    applyUpdate: async (id, update) => {
      let doc = docs.get(id);
      if (!doc) docs.set(id, (doc = new Y.Doc()));
      Y.applyUpdate(doc, update);
      return "applied";
    },
    drop: (id) => docs.delete(id),
  };
}

async function once(sink) {
  let done;
  const idle = new Promise((r) => (done = r));
  const client = new VaultSyncClient({
    api,
    vaultId,
    sink,
    wsFactory: (url) => new WebSocket(url),
    log: () => {},
    onInboundIdle: () => done(),
  });
  const t0 = performance.now();
  client.start();
  await idle;
  const ms = performance.now() - t0;
  await client.stop();
  return ms;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fresh = [];
const again = [];
for (let r = 0; r < RUNS; r += 1) {
  const sink = sinkOf();
  fresh.push(await once(sink));
  if (sink.docs.size !== NOTES)
    throw new Error(`backfill gave ${sink.docs.size} of ${NOTES} notes`);
  again.push(await once(sink));
}
await standin.stop();
const line = (name, xs) =>
  console.log(
    `${name.padEnd(34)} median ${median(xs).toFixed(1)} ms  min ${Math.min(...xs).toFixed(1)}  max ${Math.max(...xs).toFixed(1)}`,
  );
line(`backfill of ${NOTES} notes`, fresh);
line(`reconnect with manifest and marker`, again);

// Many clients on one large channel, against a real `tavlen --serve`:
//   node bench/channel_load_bench.mjs [BUILD]
// CLIENTS clients (64) call for DURATION_S seconds (60) a mix of searches, note reads, the title
// listing, guarded note writes and `home_dir` on a generated channel of NOTES notes (20,000). Prints
// the requests per second, p50/p99 by command, the p99 of `read_note` and `home_dir` idle (one
// client, before the load) beside under load (the same client, calling while the others load the
// host), and checks every acknowledged write's file on disk.
// The clients run on THREADS worker threads (8), so that no one event loop's turn holds up the
// clock of the calls it times.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import {
  Worker,
  isMainThread,
  parentPort,
  workerData,
} from "node:worker_threads";

// The notes' paths as the bench channel writes them.
const notePath = (i) =>
  `Area ${i % 12}/Topic ${Math.floor(i / 12) % 40}/Note ${i}.md`;

// A call timed from its send to its last byte; the answer is read but not parsed.
async function timed(server, name, args) {
  const start = performance.now();
  const response = await fetch(`${server.base}ipc/${name}`, {
    method: "POST",
    headers: {
      authorization: `Bearer ${server.token}`,
      "content-type": "application/json",
    },
    body: args === undefined ? undefined : JSON.stringify(args),
  });
  const bytes = await response.arrayBuffer();
  const took = performance.now() - start;
  const text = name === "write_note" ? new TextDecoder().decode(bytes) : "";
  return { status: response.status, text, took };
}

// One thread's clients: each calls back to back until the time is up. A client's writes go one
// after another, so the last acknowledged content of one of its paths is the one the file holds.
async function runClients({
  server,
  epoch,
  notes,
  clients,
  first,
  seed,
  endsAt,
}) {
  const words = [
    "plan",
    "river",
    "ledger",
    "harbor",
    "copper idea",
    "garden stone",
  ];
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  let writes = 0;
  const mix = [
    [30, "search_notes", () => ({ query: words[next() % words.length] })],
    [
      30,
      "read_note",
      () => ({ path: notePath(next() % notes), expectedEpoch: epoch }),
    ],
    [5, "list_note_titles", () => ({ expectedEpoch: epoch })],
    [
      20,
      "write_note",
      (client) => {
        const path = `written/client ${client}/w${next() % 50}.md`;
        return {
          path,
          content: `# Write ${(writes += 1)}\n\nfrom client ${client}\n`,
          expectedEpoch: epoch,
        };
      },
    ],
    [15, "home_dir", () => undefined],
  ];
  const total = mix.reduce((sum, [weight]) => sum + weight, 0);
  const pick = () => {
    let at = next() % total;
    for (const row of mix) {
      if (at < row[0]) return row;
      at -= row[0];
    }
    return mix[0];
  };
  const took = Object.fromEntries(mix.map(([, name]) => [name, []]));
  const errors = {};
  const acknowledged = {};
  await Promise.all(
    Array.from({ length: clients }, async (_, k) => {
      const client = first + k;
      while (Date.now() < endsAt) {
        const [, name, args] = pick();
        const body = args(client);
        const answer = await timed(server, name, body);
        took[name].push(answer.took);
        if (answer.status !== 200) errors[name] = (errors[name] ?? 0) + 1;
        if (
          name === "write_note" &&
          answer.status === 200 &&
          answer.text === '"written"'
        )
          acknowledged[body.path] = body.content;
      }
    }),
  );
  return { took, errors, acknowledged };
}

if (!isMainThread) {
  parentPort.postMessage(await runClients(workerData));
} else {
  const { eventLog, openForeground, startServe } = await import("../tests/host/support.mjs");
  const { writeBenchChannel } = await import("./support/benchChannel.mjs");
  const build = resolve(process.argv[2] ?? "build");
  const NOTES = Number(process.env.NOTES ?? 20_000);
  const CLIENTS = Number(process.env.CLIENTS ?? 64);
  const THREADS = Math.min(CLIENTS, Number(process.env.THREADS ?? 8));
  const DURATION_S = Number(process.env.DURATION_S ?? 60);
  const IDLE_CALLS = Number(process.env.IDLE_CALLS ?? 300);

  const percentile = (values, p) => {
    if (values.length === 0) return NaN;
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
  };
  const ms = (value) => value.toFixed(1).padStart(8);

  const home = mkdtempSync(join(tmpdir(), "tavlen-load-bench-"));
  const folder = join(home, "Documents", "Load");
  writeBenchChannel(folder, NOTES);
  const server = await startServe({ binary: join(build, "tavlen"), home });
  let failed = false;
  try {
    const log = await eventLog(server);
    const { epoch } = await openForeground({ server, log }, folder, 600_000);
    log.close();
    const door = { base: server.base, token: server.token };

    // Idle: one client, one command at a time.
    const idle = { read_note: [], home_dir: [] };
    for (let i = 0; i < IDLE_CALLS; i += 1) {
      const path = notePath((i * 7919) % NOTES);
      idle.read_note.push(
        (await timed(door, "read_note", { path, expectedEpoch: epoch })).took,
      );
      idle.home_dir.push((await timed(door, "home_dir")).took);
    }

    // Load. Beside the clients, this thread goes on as the idle client did: the quick commands'
    // figures as a client sees them that is not itself one of the busy ones.
    const endsAt = Date.now() + DURATION_S * 1000;
    const started = performance.now();
    const beside = { read_note: [], home_dir: [] };
    const probe = (async () => {
      await new Promise((r) => setTimeout(r, 1000));
      for (let i = 0; Date.now() < endsAt - 1000; i += 1) {
        const path = notePath((i * 7919) % NOTES);
        beside.read_note.push(
          (await timed(door, "read_note", { path, expectedEpoch: epoch })).took,
        );
        beside.home_dir.push((await timed(door, "home_dir")).took);
      }
    })();
    const parts = await Promise.all(
      Array.from({ length: THREADS }, (_, t) => {
        const first = Math.floor((t * CLIENTS) / THREADS);
        const clients = Math.floor(((t + 1) * CLIENTS) / THREADS) - first;
        const data = {
          server: door,
          epoch,
          notes: NOTES,
          clients,
          first,
          seed: 7 + t,
          endsAt,
        };
        return new Promise((done, fail) => {
          const worker = new Worker(new URL(import.meta.url), {
            workerData: data,
          });
          worker.once("message", done);
          worker.once("error", fail);
        });
      }),
    );
    const seconds = (performance.now() - started) / 1000;
    await probe;

    const loaded = {};
    const errors = {};
    const acknowledged = {};
    for (const part of parts) {
      for (const [name, took] of Object.entries(part.took))
        (loaded[name] ??= []).push(...took);
      for (const [name, count] of Object.entries(part.errors))
        errors[name] = (errors[name] ?? 0) + count;
      Object.assign(acknowledged, part.acknowledged);
    }
    const calls = Object.values(loaded).reduce(
      (sum, took) => sum + took.length,
      0,
    );

    let lost = 0;
    for (const [path, content] of Object.entries(acknowledged)) {
      let text = null;
      try {
        text = readFileSync(join(folder, path), "utf8");
      } catch {}
      if (text !== content) lost += 1;
    }

    console.log(
      `${NOTES} notes, ${CLIENTS} clients for ${DURATION_S} s: ${calls} requests, ${(calls / seconds).toFixed(0)} requests/s`,
    );
    console.log("command             calls     p50 ms   p99 ms");
    for (const [name, took] of Object.entries(loaded))
      console.log(
        `${name.padEnd(18)}${String(took.length).padStart(7)} ${ms(percentile(took, 0.5))} ${ms(percentile(took, 0.99))}`,
      );
    for (const name of ["read_note", "home_dir"]) {
      const quiet = percentile(idle[name], 0.99);
      const busy = percentile(beside[name], 0.99);
      console.log(
        `${name} p99 idle ${quiet.toFixed(1)} ms, under load ${busy.toFixed(1)} ms (${(busy / quiet).toFixed(1)}x; ` +
          `${beside[name].length} calls beside the clients), in the clients' mix ${percentile(loaded[name], 0.99).toFixed(1)} ms`,
      );
    }
    for (const [name, count] of Object.entries(errors))
      console.log(`${name}: ${count} calls answered an error`);
    console.log(
      `${lost} acknowledged writes lost (of ${Object.keys(acknowledged).length} files written)`,
    );
    if (lost !== 0 || Object.keys(errors).length !== 0) failed = true;
  } finally {
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
  if (failed) process.exit(1);
}

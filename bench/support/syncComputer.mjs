// One computer of the synced-files benchmark in a process of its own, as each computer's page runs
// apart from the other's and from the server: node bench/support/syncComputer.mjs MODULE, MODULE
// being the bundled page module. It is sent {name, channel}, starts the computer's host and
// session and answers {folder} once they run. Then each message is answered once done:
// - "calls": {calls}, the page's calls of its host by command since it was last asked;
// - "close": {closed}, once the channel's session stopped, as when the program quits;
// - "restart": {restarted}, once a new session of the channel started, as a new run would;
// - {profile: {cpu, alloc}}: {profiling}, a CPU profile and a sampled allocation profile of this
//   process begun (each to the file named, when named); "profiled": {profiled}, both written;
// - "stop": stops the host and the session and exits.
import { writeFileSync } from "node:fs";
import { Session } from "node:inspector/promises";

const { startComputer } = await import(process.argv[2]);

const calls = new Map();
const hostFetch = globalThis.fetch;
globalThis.fetch = (url, init) => {
  const command = /\/ipc\/([a-z_]+)(?:\?|$)/.exec(String(url))?.[1];
  if (command) calls.set(command, (calls.get(command) ?? 0) + 1);
  return hostFetch(url, init);
};

let profiling = null;
async function profile({ cpu, alloc }) {
  const session = new Session();
  session.connect();
  if (cpu) {
    await session.post("Profiler.enable");
    await session.post("Profiler.start");
  }
  if (alloc)
    await session.post("HeapProfiler.startSampling", {
      samplingInterval: 16_384,
      includeObjectsCollectedByMajorGC: true,
      includeObjectsCollectedByMinorGC: true,
    });
  profiling = { session, cpu, alloc };
}
async function profiled() {
  if (profiling === null) return;
  const { session, cpu, alloc } = profiling;
  profiling = null;
  if (cpu)
    writeFileSync(
      cpu,
      JSON.stringify((await session.post("Profiler.stop")).profile),
    );
  if (alloc)
    writeFileSync(
      alloc,
      JSON.stringify((await session.post("HeapProfiler.stopSampling")).profile),
    );
  session.disconnect();
}

process.once("message", async ({ name, channel }) => {
  const computer = await startComputer(name, {}, channel);
  process.send({ folder: computer.folder });
  process.on("message", async (message) => {
    if (message === "calls") {
      process.send({ calls: Object.fromEntries(calls) });
      calls.clear();
    } else if (message === "close") {
      await computer.as(() => computer.assembled.session.stop());
      process.send({ closed: true });
    } else if (message === "restart") {
      await computer.restart();
      process.send({ restarted: true });
    } else if (message?.profile) {
      await profile(message.profile);
      process.send({ profiling: true });
    } else if (message === "profiled") {
      await profiled();
      process.send({ profiled: true });
    } else if (message === "stop") {
      await computer.stop();
      process.exit(0);
    }
  });
});

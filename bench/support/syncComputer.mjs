// One computer of the synced-files benchmark in a process of its own, as each computer's page runs
// apart from the other's and from the server: node bench/support/syncComputer.mjs MODULE, MODULE
// being the bundled page module. It is sent {name, channel}, starts the computer's host and
// session and answers {folder} once they run; sent "calls", it answers {calls}, the page's calls of
// its host by command since it was last asked; sent "stop", it stops both and exits.
const { startComputer } = await import(process.argv[2]);

const calls = new Map();
const hostFetch = globalThis.fetch;
globalThis.fetch = (url, init) => {
  const command = /\/ipc\/([a-z_]+)(?:\?|$)/.exec(String(url))?.[1];
  if (command) calls.set(command, (calls.get(command) ?? 0) + 1);
  return hostFetch(url, init);
};

process.once("message", async ({ name, channel }) => {
  const computer = await startComputer(name, {}, channel);
  process.send({ folder: computer.folder });
  process.on("message", async (message) => {
    if (message === "calls") {
      process.send({ calls: Object.fromEntries(calls) });
      calls.clear();
    } else if (message === "stop") {
      await computer.stop();
      process.exit(0);
    }
  });
});

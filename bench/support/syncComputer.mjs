// One computer of the synced-files benchmark in a process of its own, as each computer's page runs
// apart from the other's and from the server: node bench/support/syncComputer.mjs MODULE, MODULE
// being the bundled page module. It is sent {name, channel}, starts the computer's host and
// session, answers {folder} once they run, and stops both and exits when sent "stop".
const { startComputer } = await import(process.argv[2]);

process.once("message", async ({ name, channel }) => {
  const computer = await startComputer(name, {}, channel);
  process.send({ folder: computer.folder });
  process.once("message", async () => {
    await computer.stop();
    process.exit(0);
  });
});

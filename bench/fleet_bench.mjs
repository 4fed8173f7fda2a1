// The channel fleet idle: CHANNELS channels of NOTES notes each, every one synced in the background
// on a real `tavlen --serve` against the sync server stand-in, then left alone for IDLE_S seconds.
//   node bench/fleet_bench.mjs [BUILD]
// Prints the time to bring every channel in (the fleet starts them one after another), then over
// the idle time: the sockets open at the stand-in, the page's memory (this process's heap and
// resident size, stand-in included, at the start and the end of the idle time) and the host's CPU.
import {
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { join, resolve } from "node:path";
import { WebSocket } from "../frontend/node_modules/ws/wrapper.mjs";
import { startServe } from "../tests/host/support.mjs";
import { startStandin } from "../tests/standin/server.mjs";
import { bundleForNode } from "./support/bundle.mjs";

const build = resolve(process.argv[2] ?? "build");
const CHANNELS = Number(process.env.CHANNELS ?? 20);
const NOTES = Number(process.env.NOTES ?? 1_000);
const IDLE_S = Number(process.env.IDLE_S ?? 60);
const TICK = 100;

const { out, module } = await bundleForNode(
  "bench/fleetBenchEntry.ts",
  "fleet",
);
const page = await import(module);
rmSync(out, { recursive: true, force: true });
const lines = [];
console.info = (text) => void (lines.length < 1000 && lines.push(String(text)));
console.warn = console.info;

/** A socket whose error events never throw (as a browser's). */
class QuietSocket extends WebSocket {
  constructor(...args) {
    super(...args);
    this.on("error", () => {});
  }
}

async function until(condition, what, deadlineMs) {
  const end = Date.now() + deadlineMs;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

/** The host's user and system CPU time in seconds, from /proc. */
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8")
    .split(") ")[1]
    .split(" ");
  return (Number(fields[11]) + Number(fields[12])) / TICK;
}

const mib = (bytes) => (bytes / 1048576).toFixed(1);

const standin = await startStandin();
const host = await startServe({
  binary: existsSync(join(build, "tavlen"))
    ? join(build, "tavlen")
    : process.env.TAVLEN_BINARY,
});
let sync = null;
try {
  globalThis.localStorage = page.memoryStorage();
  page.useTransport(page.hostTransport(host, page.FetchEventSource));
  const ada = standin.state.addUser({ email: "ada@example.test", name: "Ada" });
  const orgId = standin.state.addOrg({ name: "Team", ownerId: ada.id }).id;
  const channels = [];
  for (let c = 0; c < CHANNELS; c += 1) {
    const name = `Channel ${c}`;
    const vaultId = standin.state.addVault({ organizationId: orgId, name }).id;
    for (let n = 0; n < NOTES; n += 1) {
      const { docId } = standin.state.addNote({
        vaultId,
        relPath: `Note ${n}.md`,
      });
      standin.docs.setText(docId, `# Note ${n} of ${name}\n\nSome text.\n`);
    }
    const folder = join(host.home, "Documents", name);
    mkdirSync(join(folder, ".context"), { recursive: true });
    writeFileSync(
      join(folder, ".context", "config.json"),
      JSON.stringify({
        organizationId: orgId,
        serverVaultId: vaultId,
        accountUserId: ada.id,
        server: standin.url,
      }),
    );
    channels.push({ vaultId, folder });
  }
  page.stampServerMaps(standin.url);
  page.writeServerMap(
    "context.vaultFolders",
    standin.url,
    Object.fromEntries(channels.map((c) => [c.vaultId, c.folder])),
  );
  page.writeServerMap(
    "context.folderAccount",
    standin.url,
    Object.fromEntries(channels.map((c) => [c.vaultId, ada.id])),
  );

  const account = page.heldAccount(standin, ada.email, "Ada");
  const session = { ...account.session, activeOrganizationId: orgId };
  account.session = session;
  const accounts = page.accountsOf(standin, [account]);
  const state = { vault: null, session, vaults: [], organizations: [] };
  sync = page.liveSyncParts({
    accounts,
    state: () => state,
    sockets: { channel: (url) => new QuietSocket(url), note: QuietSocket },
  });
  await page.reportSession(
    page.sessionNoteOf(
      standin.url,
      true,
      [{ userId: ada.id, unreachable: false }],
      page.folderOwners(standin.url),
    ),
    null,
  );
  await page.onAnyFilesChanged(
    (changes, vault) => vault && sync.fleet.handleFilesChanged(vault, changes),
  );

  const began = performance.now();
  sync.fleet.runPass();
  const notesOnDisk = (folder) =>
    readdirSync(folder).filter((name) => name.endsWith(".md")).length;
  await until(
    () =>
      Object.values(sync.channelFleet.folderStates()).filter(
        (s) => s.kind === "syncing",
      ).length === CHANNELS &&
      channels.every((c) => notesOnDisk(c.folder) === NOTES),
    "every channel on disk",
    30 * 60_000,
  );
  const broughtIn = (performance.now() - began) / 1000;
  // The channels settle before the idle time is measured: no note socket left open and the host
  // (indexing what was written) under a tenth of a core over five seconds, or ten minutes gone.
  const settleBegan = performance.now();
  for (
    let quiet = false;
    !quiet && performance.now() - settleBegan < 600_000;
  ) {
    const cpu = cpuSeconds(host.child.pid);
    await new Promise((r) => setTimeout(r, 5_000));
    quiet =
      standin.live.count() === 0 && cpuSeconds(host.child.pid) - cpu < 0.5;
  }
  const settled = (performance.now() - settleBegan) / 1000;

  globalThis.gc?.();
  const before = {
    memory: process.memoryUsage(),
    cpu: cpuSeconds(host.child.pid),
    at: performance.now(),
  };
  await new Promise((r) => setTimeout(r, IDLE_S * 1000));
  globalThis.gc?.();
  const after = {
    memory: process.memoryUsage(),
    cpu: cpuSeconds(host.child.pid),
    at: performance.now(),
  };
  const seconds = (after.at - before.at) / 1000;
  const hostCpu = after.cpu - before.cpu;

  console.log(
    `fleet of ${CHANNELS} channels × ${NOTES} notes (every channel in the background)`,
  );
  console.log(
    `  brought in: ${broughtIn.toFixed(1)} s (${CHANNELS * NOTES} notes written here)`,
  );
  console.log(`  settled: ${settled.toFixed(1)} s`);
  console.log(`  idle for ${seconds.toFixed(1)} s:`);
  console.log(
    `    sockets open at the server: ${standin.channels.count()} channel, ${standin.live.count()} note`,
  );
  console.log(
    `    fleet states: ${JSON.stringify(Object.values(sync.channelFleet.folderStates()).reduce((n, s) => ((n[s.kind] = (n[s.kind] ?? 0) + 1), n), {}))}`,
  );
  console.log(
    `    page heap: ${mib(before.memory.heapUsed)} → ${mib(after.memory.heapUsed)} MiB; resident: ${mib(before.memory.rss)} → ${mib(after.memory.rss)} MiB`,
  );
  console.log(
    `    host CPU: ${hostCpu.toFixed(2)} s (${((hostCpu / seconds) * 100).toFixed(2)} % of one core)`,
  );
} finally {
  await sync?.channelFleet.stopAll().catch(() => {});
  await host.stop();
  await standin.stop();
}

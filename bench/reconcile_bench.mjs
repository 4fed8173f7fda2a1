// The reconcile pass of a 50,000-note channel (NOTES notes in 100 folders) against the sync server
// stand-in: a pass with nothing changed, and one with 10 changes (5 notes new on disk, 5 notes a
// teammate added). The tree and the host's writes are in memory, so the figures are the pass's
// own work, the two listings over loopback, and what it sends and writes per change.
//   node bench/reconcile_bench.mjs
// Prints the median and spread of RUNS passes of each kind, with the server calls and the writes.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build } from "../frontend/node_modules/vite/dist/node/index.js";
import { startStandin } from "../tests/standin/server.mjs";

const top = resolve(import.meta.dirname, "..");
const RUNS = Number(process.env.RUNS ?? 5);
const NOTES = Number(process.env.NOTES ?? 50_000);
const FOLDERS = 100;

const out = mkdtempSync(join(tmpdir(), "reconcile-bench-"));
await build({
  configFile: false,
  logLevel: "silent",
  root: top,
  build: {
    ssr: resolve(top, "bench/reconcileBenchEntry.ts"),
    outDir: out,
    emptyOutDir: true,
    rollupOptions: { output: { entryFileNames: "reconcile.mjs" } },
  },
  ssr: { noExternal: true },
});
const { ChannelReconcile, ChannelRegistry, ServerClient, DEFAULT_FILE_TYPES } =
  await import(join(out, "reconcile.mjs"));
rmSync(out, { recursive: true, force: true });

const standin = await startStandin();
const user = standin.state.addUser({ email: "ada@example.test", name: "Ada" });
const orgId = standin.state.addOrg({ name: "Team", ownerId: user.id }).id;
const vaultId = standin.state.addVault({
  organizationId: orgId,
  name: "Big",
}).id;
// A pass can outlast the stand-in's keep-alive time-out; a request on the socket it just closed
// is sent once more.
const fetchImpl = (input, init) =>
  fetch(input, init).catch((error) => {
    if (error?.cause?.code !== "ECONNRESET") throw error;
    return fetch(input, init);
  });
const client = new ServerClient({
  baseUrl: standin.url,
  token: standin.signIn(user.email),
  fetchImpl,
});

// The channel on disk (in memory) and on the server: every note registered.
const disk = new Map(); // folder path → Set of note paths
for (let f = 0; f < FOLDERS; f += 1) {
  const folder = `Folder ${f}`;
  const id = `fold_${f}`;
  standin.state.folders.set(id, {
    id,
    vaultId,
    path: folder,
    name: folder,
    parentId: null,
    color: null,
  });
  disk.set(folder, new Set());
}
for (let i = 0; i < NOTES; i += 1) {
  const folder = `Folder ${i % FOLDERS}`;
  const path = `${folder}/Note ${i}.md`;
  disk.get(folder).add(path);
  standin.state.addNote({
    vaultId,
    relPath: path,
    folderId: `fold_${i % FOLDERS}`,
    docId: `doc-${i}`,
  });
}
const tree = () => ({
  name: "Big",
  path: "",
  isDir: true,
  childrenLoaded: true,
  children: [...disk].map(([folder, notes]) => ({
    name: folder,
    path: folder,
    isDir: true,
    childrenLoaded: true,
    children: [...notes].map((path) => ({
      name: path.slice(folder.length + 1),
      path,
      isDir: false,
      children: null,
    })),
  })),
});

const writes = { record: 0, notes: 0, rebinds: 0, hydrated: 0 };
let config = null;
const registry = new ChannelRegistry(
  {
    readConfig: async () => config,
    writeConfig: async (text) => void ((config = text), (writes.record += 1)),
    movePath: async () => true,
    rebindNoteId: async () => true,
    current: () => true,
    signedInUserId: () => user.id,
  },
  client,
);
registry.adoptChannel(orgId, vaultId);
const pass = new ChannelReconcile({
  registry,
  client,
  isCurrent: () => true,
  fileTypes: () => DEFAULT_FILE_TYPES,
  listTree: async () => tree(),
  writeNoteIfMissing: async (path) => {
    const folder = path.slice(0, path.lastIndexOf("/"));
    disk.get(folder).add(path);
    writes.notes += 1;
    return true;
  },
  readNoteText: async () => "",
  movePath: async () => true,
  rebindNoteIds: async (pairs) => (
    (writes.rebinds += 1),
    { rekeyed: 0, alreadyCorrect: pairs.length, idTaken: 0, noRow: 0 }
  ),
  setFormerPaths: async () => null,
  storedText: async () => "stored\n",
  writeNote: async () => ((writes.hydrated += 1), "written"),
  gitHead: async () => null,
});
console.info = () => {};
await pass.pull(); // maps the whole channel once

let made = 0;
function tenChanges() {
  for (let k = 0; k < 5; k += 1) {
    made += 1;
    disk.get("Folder 0").add(`Folder 0/New here ${made}.md`);
    standin.state.addNote({
      vaultId,
      relPath: `Folder 1/From a teammate ${made}.md`,
      folderId: "fold_1",
    });
  }
}

async function measure(change) {
  const times = [];
  let calls = 0;
  let written = 0;
  for (let r = 0; r < RUNS; r += 1) {
    change();
    const before = standin.requests.length;
    const wrote = Object.values(writes).reduce((a, b) => a + b, 0);
    const t0 = performance.now();
    await pass.pull();
    times.push(performance.now() - t0);
    calls = standin.requests.length - before;
    written = Object.values(writes).reduce((a, b) => a + b, 0) - wrote;
  }
  return { times, calls, written };
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const line = (name, { times, calls, written }) =>
  console.log(
    `${name.padEnd(40)} median ${median(times).toFixed(1)} ms  min ${Math.min(...times).toFixed(1)}  max ${Math.max(...times).toFixed(1)}  server calls ${calls}  writes ${written}`,
  );
line(`reconcile of ${NOTES} notes, nothing changed`, await measure(() => {}));
line(`reconcile of ${NOTES} notes, 10 changes`, await measure(tenChanges));
await standin.stop();

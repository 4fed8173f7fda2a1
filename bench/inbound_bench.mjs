// The inbound step of a reconcile pass over a 50,000-note channel (500 folders of 100 notes):
// both listings fetched from the sync server stand-in on loopback, the plan made from the
// registry, the disk census and the listings, and applied, with nothing changed and with 10
// changes (3 renames, 2 deletes and 1 access removal on the server, 2 new server folders, 2 notes
// deleted here while closed). The disk is kept in memory, so the time is the page's own work and
// the loopback calls; beside it, the server calls and disk writes each pass made.
//   node bench/inbound_bench.mjs
// Prints the median and spread of RUNS runs of each.
import { rmSync } from "node:fs";
import { startStandin } from "../tests/standin/server.mjs";
import { bundleForNode } from "./support/bundle.mjs";

const RUNS = Number(process.env.RUNS ?? 5);
const NOTES = Number(process.env.NOTES ?? 50_000);
const PER_FOLDER = 100;

const { out, module } = await bundleForNode(
  "bench/inboundBenchEntry.ts",
  "inbound",
);
const {
  ChannelRegistry,
  applyInboundChanges,
  ServerClient,
  listFolderRegistry,
  listNoteRegistry,
} = await import(module);
const quiet = { ...console };
console.warn = () => {};

/** One channel agreed on both sides; `changed` makes the 10 changes. Answers the pass's figures. */
async function pass(changed) {
  const standin = await startStandin();
  try {
    const user = standin.state.addUser({
      email: "ada@example.test",
      name: "Ada",
    });
    const orgId = standin.state.addOrg({ name: "Team", ownerId: user.id }).id;
    const vaultId = standin.state.addVault({
      organizationId: orgId,
      name: "Big",
    }).id;
    const token = standin.signIn(user.email);
    let serverCalls = 0;
    standin.faults.set("*", { match: () => ((serverCalls += 1), false) });
    let diskWrites = 0;
    const registry = new ChannelRegistry(
      {
        readConfig: async () => null,
        writeConfig: async () => void (diskWrites += 1),
        movePath: async () => void (diskWrites += 1),
        current: () => true,
        signedInUserId: () => user.id,
      },
      new ServerClient({ baseUrl: standin.url, token }),
    );
    registry.adoptChannel(orgId, vaultId);
    const disk = { notes: new Set(), folders: new Set() };
    const ids = [];
    for (let f = 0; f < NOTES / PER_FOLDER; f += 1) {
      const path = `F${f}`;
      const id = `folder-${f}`;
      standin.state.folders.set(id, {
        id,
        vaultId,
        name: path,
        path,
        parentId: null,
        color: null,
      });
      registry.folderByPath.set(path, id);
      registry.folderBaseline.add(path);
      disk.folders.add(path);
      for (let n = 0; n < PER_FOLDER; n += 1) {
        const relPath = `${path}/note ${n}.md`;
        const docId = standin.state.addNote({
          vaultId,
          relPath,
          folderId: id,
        }).docId;
        registry.setMapping(relPath, { vaultId, docId });
        registry.baselineDocs.set(docId, relPath);
        registry.pushed.add(docId);
        disk.notes.add(relPath);
        ids.push(docId);
      }
    }
    const tombstones = [];
    if (changed) {
      for (let i = 0; i < 3; i += 1)
        standin.state.notes.get(ids[i]).relPath = `F${i}/renamed ${i}.md`;
      for (let i = 3; i < 5; i += 1) {
        standin.state.notes.delete(ids[i]);
        tombstones.push(ids[i]);
      }
      standin.state.notes.delete(ids[5]);
      for (let i = 0; i < 2; i += 1)
        standin.state.folders.set(`new-${i}`, {
          id: `new-${i}`,
          vaultId,
          name: `N${i}`,
          path: `N${i}`,
          parentId: null,
        });
      for (let i = 6; i < 8; i += 1)
        disk.notes.delete(registry.pathForDocId(ids[i]));
    }
    const write = async () => void (diskWrites += 1);
    const host = {
      ensureFolder: write,
      renamePath: write,
      trashNote: async (path, stamp) => (
        (diskWrites += 1),
        `.context/trash/${stamp}/${path}`
      ),
      writeTrashCopy: async (path, stamp) => (
        (diskWrites += 1),
        `.context/trash/${stamp}/${path}`
      ),
      deleteFile: write,
      deleteFolderIfEmpty: async () => ((diskWrites += 1), true),
      readNote: async (path) => `# ${path}\n`,
      storedUpdates: async () => [],
      releaseDocWhile: (_ids, work) => work(),
      closed: {
        diskSignature: async () => ({
          volumeMounted: true,
          rootReadable: true,
          contextPresent: true,
          gitHead: null,
          evicted: [],
        }),
        closedDeleteText: async (_docId, path) => `# ${path}\n`,
        serverTextForTrash: async () => null,
      },
      log: () => {},
    };
    const client = new ServerClient({ baseUrl: standin.url, token });
    serverCalls = 0;
    const start = process.hrtime.bigint();
    const [noteList, folderList] = await Promise.all([
      listNoteRegistry(client, vaultId),
      listFolderRegistry(client, vaultId),
    ]);
    const server = {
      notes: new Map(noteList.notes.map((n) => [n.docId, n.relPath])),
      folders: new Map(folderList.folders.map((f) => [f.id, f.path])),
      tombstones: {
        notes: new Set([...(noteList.tombstones ?? []), ...tombstones]),
        folders: new Set(folderList.tombstones ?? []),
      },
      vouchesRemovals: false,
    };
    const listed = Number(process.hrtime.bigint() - start) / 1e6;
    const result = await applyInboundChanges({
      registry,
      client,
      server,
      disk,
      host,
      rebindNoteId: write,
    });
    await registry.flushCheckpoint();
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    return {
      ms,
      listed,
      serverCalls,
      diskWrites,
      failures: registry.failures().length,
      changed: result.changed,
    };
  } finally {
    await standin.stop();
  }
}

for (const [name, changed] of [
  ["nothing changed", false],
  ["10 changes", true],
]) {
  await pass(changed);
  const runs = [];
  for (let i = 0; i < RUNS; i += 1) runs.push(await pass(changed));
  const median = (values) =>
    [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const times = runs.map((r) => r.ms).sort((a, b) => a - b);
  const at = (q) =>
    times[Math.min(times.length - 1, Math.floor(q * times.length))];
  const last = runs.at(-1);
  quiet.log(`inbound step, ${NOTES} notes, ${name}, ${RUNS} runs`);
  quiet.log(
    `median ${at(0.5).toFixed(1)} ms   p10 ${at(0.1).toFixed(1)} ms   p90 ${at(0.9).toFixed(1)} ms   ` +
      `(listings ${median(runs.map((r) => r.listed)).toFixed(1)} ms, plan and apply ` +
      `${median(runs.map((r) => r.ms - r.listed)).toFixed(1)} ms)`,
  );
  quiet.log(
    `server calls ${last.serverCalls}   disk writes ${last.diskWrites}   failures ${last.failures}`,
  );
}
rmSync(out, { recursive: true, force: true });

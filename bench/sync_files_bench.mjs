// Synced channels on real `tavlen --serve` hosts, each running a channel sync session made of the
// page's real parts, against the sync server stand-in; each computer's page runs in a process of
// its own, apart from the other's and from the stand-in's, as a page runs apart from its server:
// - a channel of NOTES notes, closed, EDITED of them edited outside the program, opened again: the
//   note sessions and the host's note reads of that start, and how long until the server holds the
//   edits, beside the time the same edits take while the channel is open (reading and sending them);
// - PICTURES pictures of PICTURE_KB KB added on one computer until the other's disk holds them all,
//   beside the stand-in's bare rate of uploading and downloading the same files one at a time.
// The first sync's line counts the host commands it called; PICTURES=0 leaves the pictures out;
// PROFILE=file.cpuprofile writes a CPU profile of the page over the reopening, and
// ALLOC=file.heapprofile a sampled profile of what the page allocated meanwhile;
// PICTURE_PROFILE=name writes CPU profiles of both pages while the pictures move (name-A.cpuprofile,
// name-B.cpuprofile); PICTURE_FOLDER=old adds them to a folder both computers hold already, where
// by default their folder is new with them (its registration then wakes B's picture sync).
//   node bench/sync_files_bench.mjs [BUILD]
import { fork } from "node:child_process";
import { randomBytes } from "node:crypto";
import {
  mkdirSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { join, resolve } from "node:path";
import { bundleForNode } from "./support/bundle.mjs";

const NOTES = Number(process.env.NOTES ?? 20_000);
const EDITED = Number(process.env.EDITED ?? 10);
const PICTURES = Number(process.env.PICTURES ?? 500);
const PICTURE_KB = Number(process.env.PICTURE_KB ?? 200);
process.env.TAVLEN_BINARY ??= resolve(process.argv[2] ?? "build", "tavlen");

const { out, module } = await bundleForNode(
  "bench/syncFilesBenchEntry.ts",
  "syncFiles",
);
const { accessOf, fileText, standinChannel } = await import(module);

async function until(condition, what, deadlineMs, everyMs = 20) {
  const end = Date.now() + deadlineMs;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}
/** The paths of `wanted` (channel-relative) whose names their folders under `root` list now. */
function listedAmong(root, wanted) {
  const byFolder = new Map();
  for (const p of wanted) {
    const cut = p.lastIndexOf("/");
    const folder = p.slice(0, Math.max(cut, 0));
    if (!byFolder.has(folder)) byFolder.set(folder, []);
    byFolder.get(folder).push(p);
  }
  const found = [];
  for (const [folder, inIt] of byFolder) {
    let names;
    try {
      names = new Set(readdirSync(join(root, folder)));
    } catch {
      continue;
    }
    for (const p of inIt)
      if (names.has(p.slice(p.lastIndexOf("/") + 1))) found.push(p);
  }
  return found;
}
/**
 * Starts a computer in a process of its own; answers {folder, ask, ended}: ask(message) sends one
 * of support/syncComputer.mjs's messages and answers its reply.
 */
async function startApart(name, channel) {
  const child = fork(
    resolve(import.meta.dirname, "support/syncComputer.mjs"),
    [module],
    { stdio: ["ignore", "ignore", "inherit", "ipc"] },
  );
  const ended = new Promise((r) => child.once("exit", r));
  const reply = () =>
    Promise.race([
      new Promise((r) => child.once("message", r)),
      ended.then(() => {
        throw new Error(`${name}'s process ended`);
      }),
    ]);
  child.send({ name, channel });
  const { folder } = await reply();
  const ask = (message) => {
    const answer = reply();
    child.send(message);
    return answer;
  };
  return {
    folder,
    ask,
    ended,
    stop: () => {
      if (child.connected) child.send("stop");
      return ended;
    },
  };
}
const callsOf = (counted) =>
  Object.entries(counted)
    .sort((x, y) => y[1] - x[1])
    .map(([command, n]) => `${command} ${n}`)
    .join(", ");
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
const pad = (n) => String(n).padStart(5, "0");

// ---- a closed channel opened again ----
{
  const notes = {};
  for (let i = 0; i < NOTES; i += 1)
    notes[`F${i % 50}/n${pad(i)}.md`] =
      `# Note ${i}\n\nSome words of the note.\n`;
  const paths = Object.keys(notes);
  const ch = await standinChannel(notes);
  const orgId = ch.standin.state.vaults.get(ch.vaultId).organizationId;
  let started = Date.now();
  const a = await startApart("A", {
    url: ch.standin.url,
    orgId,
    vaultId: ch.vaultId,
    token: ch.token,
    userId: ch.userId,
  });
  try {
    // The looking runs on the stand-in's thread, so it must cost little: once a second, a note is
    // read once its name is listed in its folder and its size is the text's, and not again once it
    // is right (the sync makes every file empty before it fills it).
    const waiting = new Set(paths);
    await until(
      () => {
        for (const p of listedAmong(a.folder, waiting)) {
          const size = statSync(join(a.folder, p), {
            throwIfNoEntry: false,
          })?.size;
          if (
            size === Buffer.byteLength(notes[p]) &&
            fileText(a, p) === notes[p]
          )
            waiting.delete(p);
        }
        return waiting.size === 0;
      },
      "the first sync",
      1_800_000,
      1_000,
    );
    const record = () =>
      JSON.parse(fileText(a, ".context/config.json") ?? "{}");
    await until(
      () => {
        const now = record();
        return typeof now.lastLive === "number" && now.pushed?.length === NOTES;
      },
      "the last-live mark",
      600_000,
      1_000,
    );
    console.log(
      `first sync of ${NOTES} notes onto one computer: ${seconds(Date.now() - started)}; host calls: ${callsOf((await a.ask("calls")).calls)}`,
    );
    // Looked up once: the lookups run on the stand-in's thread while the timed edits go out.
    const docIdOf = new Map(
      ch.standin.state.notesOf(ch.vaultId).map((n) => [n.relPath, n.docId]),
    );
    const serverText = (path) => ch.standin.docs.text(docIdOf.get(path));
    const sessions = () =>
      ch.standin.requests.filter((r) => r.path === "/api/sync-token").length;

    // While the channel is open: the edits read and sent by the watcher's pushes.
    const live = paths.slice(0, EDITED);
    started = Date.now();
    for (const p of live)
      writeFileSync(join(a.folder, p), `${notes[p]}edited while open\n`);
    await until(
      () =>
        live.every((p) => serverText(p) === `${notes[p]}edited while open\n`),
      "the open edits",
      600_000,
    );
    const whileOpen = Date.now() - started;

    // One more run of the program, started over 5 s after the last write, leaves the last-live
    // mark its start stores: every note on disk was written before it.
    await new Promise((r) => setTimeout(r, 6_000));
    const firstMark = record().lastLive;
    await a.ask("restart");
    await until(
      () => record().lastLive > firstMark,
      "the next last-live mark",
      600_000,
      200,
    );

    // Closed; EDITED notes edited meanwhile.
    await a.ask("close");
    const closed = paths.slice(EDITED, 2 * EDITED);
    for (const p of closed)
      writeFileSync(join(a.folder, p), `${notes[p]}edited while closed\n`);
    const before = sessions();
    await a.ask("calls");
    if (process.env.PROFILE || process.env.ALLOC)
      await a.ask({
        profile: { cpu: process.env.PROFILE, alloc: process.env.ALLOC },
      });
    started = Date.now();
    await a.ask("restart");
    await until(
      () =>
        closed.every(
          (p) => serverText(p) === `${notes[p]}edited while closed\n`,
        ),
      "the closed edits",
      600_000,
    );
    const reopened = Date.now() - started;
    await a.ask("profiled");
    const calls = (await a.ask("calls")).calls;
    console.log(
      `channel of ${NOTES} notes opened again with ${EDITED} edited while closed: ${seconds(reopened)} until the server held them (the same edits while open: ${seconds(whileOpen)}, ${(reopened / whileOpen).toFixed(1)}×); note sessions opened: ${sessions() - before}, notes read: ${calls.read_note ?? 0}, stored histories opened: ${calls.load_yjs_state ?? 0}`,
    );
  } finally {
    await a.stop();
    await ch.standin.stop();
  }
}

// ---- pictures from one computer to the other ----
if (PICTURES > 0) {
  const ch = await standinChannel({ "Read me.md": "# Read me\n" });
  const state = ch.standin.state;
  const bob = state.addUser({ email: "bob@example.test", name: "Bob" });
  const channel = {
    url: ch.standin.url,
    orgId: state.vaults.get(ch.vaultId).organizationId,
    vaultId: ch.vaultId,
  };
  state.addMember(channel.orgId, bob.id);
  accessOf(ch).set(bob.id, "write");
  const computers = [];
  const apart = async (name, token, userId) => {
    const c = await startApart(name, { ...channel, token, userId });
    computers.push(c);
    return { ...c, calls: async () => (await c.ask("calls")).calls };
  };
  const stop = async () => {
    await Promise.all(computers.map((c) => c.stop()));
    await ch.standin.stop();
  };
  try {
    const [a, b] = await Promise.all([
      apart("A", ch.token, ch.userId),
      apart("B", ch.standin.signIn(bob.email), bob.id),
    ]);
    await until(
      () => fileText(b, "Read me.md") !== null,
      "the channel on B",
      120_000,
    );
    const files = Array.from({ length: PICTURES }, (_, i) => [
      `p${pad(i)}.png`,
      randomBytes(PICTURE_KB * 1024),
    ]);

    // The stand-in's bare rate: each file uploaded and downloaded once, one at a time, in a channel
    // of the workspace that no computer syncs.
    const token = ch.token;
    const orgId = ch.standin.state.vaults.get(ch.vaultId).organizationId;
    const bareVault = ch.standin.state.addVault({
      organizationId: orgId,
      name: "Bare",
    }).id;
    let started = Date.now();
    const ids = [];
    for (const [name, bytes] of files) {
      const answer = await fetch(
        `${ch.standin.url}/api/vaults/${bareVault}/pictures`,
        {
          method: "POST",
          headers: {
            authorization: `Bearer ${token}`,
            "x-name": `bare-${name}`,
            "content-type": "application/octet-stream",
          },
          body: bytes,
        },
      );
      ids.push((await answer.json()).picture.id);
    }
    for (const id of ids)
      await (
        await fetch(`${ch.standin.url}/api/pictures/${id}`, {
          headers: { authorization: `Bearer ${token}` },
        })
      ).arrayBuffer();
    const bare = Date.now() - started;

    // When each picture reached the server.
    const landed = [];
    const pictures = ch.standin.state.pictures;
    const keep = pictures.set.bind(pictures);
    pictures.set = (id, picture) => {
      if (picture.vaultId === ch.vaultId) landed.push(Date.now());
      return keep(id, picture);
    };
    if (process.env.PICTURE_FOLDER === "old") {
      mkdirSync(join(a.folder, "pictures"));
      await until(
        () => statSync(join(b.folder, "pictures"), { throwIfNoEntry: false }),
        "the pictures folder on B",
        120_000,
      );
      // The folder's registry passes are over on both.
      await new Promise((r) => setTimeout(r, 3_000));
    }
    await Promise.all([a.calls(), b.calls()]);
    if (process.env.PICTURE_PROFILE)
      await Promise.all(
        [a, b].map((c, i) =>
          c.ask({
            profile: {
              cpu: `${process.env.PICTURE_PROFILE}-${"AB"[i]}.cpuprofile`,
            },
          }),
        ),
      );
    mkdirSync(join(a.folder, "pictures"), { recursive: true });
    started = Date.now();
    for (const [name, bytes] of files)
      writeFileSync(join(a.folder, "pictures", name), bytes);
    // A picture is looked at once its name is listed (the host writes it whole under a temporary
    // name first), by size, so that the looking costs the computers little.
    const missing = new Set(files.map(([name]) => `pictures/${name}`));
    let firstOnB = null;
    const size = PICTURE_KB * 1024;
    await until(
      () => {
        for (const p of listedAmong(b.folder, missing))
          if (statSync(join(b.folder, p)).size === size) {
            missing.delete(p);
            firstOnB ??= Date.now();
          }
        return missing.size === 0;
      },
      "every picture on B",
      1_800_000,
      50,
    );
    const synced = Date.now() - started;
    if (process.env.PICTURE_PROFILE)
      await Promise.all([a.ask("profiled"), b.ask("profiled")]);
    const [aCalls, bCalls] = await Promise.all([a.calls(), b.calls()]);
    const mb = (PICTURES * PICTURE_KB) / 1024;
    const at = (t) => seconds(t - started);
    console.log(
      `${PICTURES} pictures of ${PICTURE_KB} KB from A to B's disk: ${seconds(synced)} (${(mb / (synced / 1000)).toFixed(1)} MB/s; on the server from ${at(landed[0])} to ${at(landed.at(-1))}, on B's disk from ${at(firstOnB)}); the stand-in's bare upload and download: ${seconds(bare)} (${(mb / (bare / 1000)).toFixed(1)} MB/s); ${((100 * bare) / synced).toFixed(0)}% of the bare rate; host calls meanwhile, A: ${callsOf(aCalls)}; B: ${callsOf(bCalls)}`,
    );
  } finally {
    await stop();
  }
}
rmSync(out, { recursive: true, force: true });

// Two computers on one channel, each a real `tavlen --serve` running a channel sync session made
// of the page's real parts, against the sync server stand-in: the first sync of NOTES notes onto
// both, EDITS local edits across those notes on A until B's disk holds them all, and a folder of
// 200 of them renamed on A until B holds every note under the new name (and whether the server
// kept every note's id).
//   node bench/session_bench.mjs [BUILD]
import { renameSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { bundleForNode } from "./support/bundle.mjs";

const NOTES = Number(process.env.NOTES ?? 500);
const EDITS = Number(process.env.EDITS ?? 1_000);
const FOLDER = Math.min(200, NOTES);
process.env.TAVLEN_BINARY ??= resolve(process.argv[2] ?? "build", "tavlen");

const { out, module } = await bundleForNode(
  "bench/sessionBenchEntry.ts",
  "session",
);
const { twoComputers, fileText } = await import(module);
rmSync(out, { recursive: true, force: true });

const pad = (n) => String(n).padStart(4, "0");
const notes = {};
for (let i = 0; i < NOTES; i += 1) {
  const folder = i < FOLDER ? "Projects" : "Notes";
  notes[`${folder}/n${pad(i)}.md`] =
    `# Note ${i}\n\n${"Some words of the note. ".repeat(8)}\n`;
}
const paths = Object.keys(notes);

async function until(condition, what, deadlineMs) {
  const end = Date.now() + deadlineMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

let started = Date.now();
const { ch, a, b, stop } = await twoComputers(notes);
try {
  await until(
    () =>
      paths.every(
        (p) => fileText(a, p) === notes[p] && fileText(b, p) === notes[p],
      ),
    "the first sync",
    600_000,
  );
  const firstSync = Date.now() - started;

  // EDITS edits spread over the notes, each note's file rewritten with one more line.
  const expected = { ...notes };
  started = Date.now();
  for (let k = 0; k < EDITS; k += 1) {
    const path = paths[k % paths.length];
    expected[path] += `edit ${k}\n`;
    writeFileSync(join(a.folder, path), expected[path]);
    if (k % 50 === 49) await new Promise((r) => setTimeout(r, 0));
  }
  const written = Date.now() - started;
  await until(
    () => paths.every((p) => fileText(b, p) === expected[p]),
    "B holding every edit",
    600_000,
  );
  const edits = Date.now() - started;

  // The folder renamed outside the program on A.
  const before = new Map(
    ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]),
  );
  started = Date.now();
  renameSync(join(a.folder, "Projects"), join(a.folder, "Archive"));
  const moved = (p) => p.replace(/^Projects\//, "Archive/");
  await until(
    () => paths.every((p) => fileText(b, moved(p)) === expected[p]),
    "B holding the renamed folder",
    600_000,
  );
  const rename = Date.now() - started;
  const after = new Map(
    ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]),
  );
  const kept = [...before].filter(
    ([id, p]) => after.get(id) === moved(p),
  ).length;

  console.log(
    `first sync of ${NOTES} notes onto two computers: ${seconds(firstSync)}`,
  );
  console.log(
    `${EDITS} edits across ${NOTES} notes on A: written in ${seconds(written)}, all on B's disk after ${seconds(edits)} (${Math.round((EDITS * 1000) / edits)} edits/s)`,
  );
  console.log(
    `a folder of ${FOLDER} notes renamed on A: on B's disk after ${seconds(rename)}; ${kept} of ${before.size} notes kept their ids, ${before.size - after.size} deleted`,
  );
} finally {
  await stop();
}

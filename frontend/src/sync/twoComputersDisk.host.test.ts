// @vitest-environment node
// Renames and deletes made outside the program on one of two computers, each a real
// `tavlen --serve` running a session of the real parts against one stand-in: a folder of notes
// renamed keeps every note under its id, and 12 notes removed are deleted for everyone,
// kept in the deleting computer's trash and moved into the other's.
import { existsSync, readdirSync, renameSync, rmSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fileText, trashed, twoComputers, type Computer } from "./testing/assembledHosts";
import type { Channel } from "./testing/channelSocketFixture";
import { until } from "./testing/standinFixture";

const pad = (n: number) => String(n).padStart(3, "0");
const NOTES: Record<string, string> = {};
// 50 notes keep the suite's run short; the benchmark renames a folder of 200.
const FOLDER = 50;
for (let n = 1; n <= FOLDER; n += 1) NOTES[`Projects/p${pad(n)}.md`] = `project ${n}\n`;
for (let n = 1; n <= 12; n += 1) NOTES[`Old/o${pad(n)}.md`] = `old ${n}\n`;

let ch: Channel;
let a: Computer;
let b: Computer;
let stop: () => Promise<void>;

/** The files under a folder of a computer's channel. */
function* filesUnder(c: Computer, folder: string): Generator<string> {
  const dir = join(c.folder, folder);
  if (!existsSync(dir)) return;
  for (const entry of readdirSync(dir, { recursive: true, withFileTypes: true })) if (entry.isFile()) yield entry.name;
}
const serverPaths = () => new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));

beforeAll(async () => {
  ({ ch, a, b, stop } = await twoComputers(NOTES));
  const all = Object.entries(NOTES);
  await until(
    () => all.every(([path, text]) => fileText(a, path) === text && fileText(b, path) === text),
    "every note on both computers",
    60_000,
  );
  // The files come before the first pass ends; a rename made while it still applies is a case of
  // its own. Both registries hold every note before the tests begin.
  const paths = serverPaths();
  await until(
    () => [a, b].every((c) => [...paths].every(([docId, path]) => c.assembled.registry.pathForDocId(docId) === path)),
    "both registries holding every note",
    60_000,
  );
}, 120_000);

afterAll(() => stop?.());

describe("renames and deletes outside the program, on two computers", { timeout: 90_000 }, () => {
  it("a folder of notes renamed on A keeps every note under its id, on the server and on B", async () => {
    const before = serverPaths();
    renameSync(join(a.folder, "Projects"), join(a.folder, "Archive"));
    const moved = (path: string) => path.replace(/^Projects\//, "Archive/");
    await until(
      () => [...serverPaths()].filter(([, path]) => path.startsWith("Archive/")).length === FOLDER,
      "the server holding the notes under the new name",
      60_000,
    );
    const after = serverPaths();
    expect(after.size).toBe(before.size);
    for (const [docId, path] of before) expect(after.get(docId)).toBe(moved(path));
    await until(
      () => Object.entries(NOTES).every(([path, text]) => fileText(b, moved(path)) === text),
      "B's disk holding the notes under the new name",
      60_000,
    );
    expect([...filesUnder(b, "Projects")]).toEqual([]);
    expect(trashed(a).size + trashed(b).size).toBe(0);
    // A pass may leave some moves to the next one; both registries hold every note under its new
    // path before the next test removes notes, so that no pass of this rename is still running.
    await until(
      () =>
        [a, b].every((c) =>
          [...before].every(([docId, path]) => c.assembled.registry.pathForDocId(docId) === moved(path)),
        ),
      "both registries holding the notes under the new name",
      60_000,
    );
  });

  it("12 notes removed on A are deleted for everyone: A keeps copies and tells how to get them back, B trashes them", async () => {
    const old = Object.keys(NOTES).filter((path) => path.startsWith("Old/"));
    const ids = new Set(ch.docIds.filter((_, i) => Object.keys(NOTES)[i].startsWith("Old/")));
    rmSync(join(a.folder, "Old"), { recursive: true });
    await until(() => ![...serverPaths().keys()].some((id) => ids.has(id)), "the server deleting the notes", 30_000);
    await until(() => a.notices.some((n) => n.includes("12 notes")), "A's notice", 10_000);
    await until(() => old.every((path) => fileText(b, path) === null), "B's copies leaving its folder", 30_000);
    for (const c of [a, b]) {
      const trash = trashed(c);
      expect(old.map((path) => trash.get(path))).toEqual(old.map((path) => NOTES[path]));
    }
    const told = a.notices.filter((n) => n.includes("12 notes"));
    expect(told).toHaveLength(1);
    expect(told[0]).toContain("[How to get them back]");
  });
});

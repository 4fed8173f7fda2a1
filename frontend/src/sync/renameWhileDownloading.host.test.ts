// @vitest-environment node
// A folder renamed while the channel's first download still brings its notes, on a real
// `tavlen --serve` running a session of the real parts against one stand-in: the notes keep their
// ids and move on the server; nothing is registered twice and nothing is lost.
import { existsSync, readdirSync, renameSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { computerPerTest, fileText, trashed, type Computer } from "./testing/assembledHosts";
import { until } from "./testing/standinFixture";

const pad = (n: number) => String(n).padStart(3, "0");
const NOTES: Record<string, string> = {};
const FOLDER = 50;
for (let n = 1; n <= FOLDER; n += 1) NOTES[`Projects/p${pad(n)}.md`] = `project ${n}\n`;
for (let n = 1; n <= 12; n += 1) NOTES[`Old/o${pad(n)}.md`] = `old ${n}\n`;

const { channel, computer } = computerPerTest();
const watches: ReturnType<typeof setInterval>[] = [];
afterEach(() => watches.splice(0).forEach(clearInterval));

/** Channel-relative paths of the notes in a computer's folder (its .context left out). */
function notesOnDisk(folder: string): string[] {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile() && e.name.endsWith(".md"))
    .map((e) => join(e.parentPath, e.name).slice(folder.length + 1))
    .filter((path) => !path.startsWith(".context/"));
}

/** How a case renames Projects to Archive: during the channel's start, or once it has started. */
interface Rename {
  beforeStart?(assembled: Computer["assembled"]): void;
  afterStart?(a: Computer): Promise<void>;
  /** How long the server takes to answer each move. */
  moveMs?: number;
}

/** Renames Projects to Archive once `ready` holds for the folder's files, checked every millisecond. */
function renameWhen(ready: (files: string[]) => boolean): Rename {
  return {
    beforeStart: (assembled) => {
      const folder = assembled.session.vault!.path;
      const timer = setInterval(() => {
        const projects = join(folder, "Projects");
        if (!existsSync(projects) || !ready(readdirSync(projects))) return;
        clearInterval(timer);
        renameSync(projects, join(folder, "Archive"));
      }, 1);
      watches.push(timer);
    },
  };
}

/** Renames Projects to Archive right after the start, while the texts come down, and presses Sync now at once. */
const renameThenSyncNow: Rename = {
  afterStart: async (a) => {
    renameSync(join(a.folder, "Projects"), join(a.folder, "Archive"));
    await a.as(() => a.assembled.session.syncNow());
  },
};

const allOnDisk = renameWhen((files) => files.filter((f) => f.endsWith(".md")).length === FOLDER);

const moved = (path: string) => path.replace(/^Projects\//, "Archive/");

describe("a folder renamed while the first download brings it", { timeout: 120_000 }, () => {
  // Renamed after the first note's file was made, the folder's later notes are made under the old
  // name: those stay there; every note the rename took moves.
  // A registry pass that reads the tree before the host has told of the rename (Sync now) does not
  // take the renamed notes for new ones.
  it.each([
    ["as soon as its first note is on disk", renameWhen((files) => files.some((f) => f.endsWith(".md"))), false],
    ["once every note of it is on disk", allOnDisk, true],
    ["while the texts come down, with Sync now pressed at once", renameThenSyncNow, true],
    // Its notes' moves, taken one after another, take longer than a text waits for a move to be judged.
    ["once every note of it is on disk, the server slow to take each move", { ...allOnDisk, moveMs: 400 }, true],
  ])("renamed %s: every note keeps its id, at one path on the server and on disk", async (_when, rename, all) => {
    const ch = await channel(NOTES);
    const isMove = ({ method }: { method: string }) => method === "PATCH";
    if (rename.moveMs !== undefined) ch.standin.faults.set("*", { delayMs: rename.moveMs, match: isMove });
    const ids = new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
    const a = await computer(ch, {}, rename.beforeStart ? { beforeStart: rename.beforeStart } : {});
    await rename.afterStart?.(a);
    const server = () => new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
    // Each note at its old path or its new one, the same on the server and on disk, with its text.
    const agreed = () => {
      const listed = server();
      return (
        listed.size === ids.size &&
        notesOnDisk(a.folder).length === ids.size &&
        [...ids].every(([id, path]) => {
          const now = listed.get(id);
          return (now === path || now === moved(path)) && fileText(a, now) === NOTES[path];
        }) &&
        (!all || [...listed.values()].every((path) => !path.startsWith("Projects/")))
      );
    };
    await until(agreed, "the server and the disk agreeing on every note", 60_000);
    await a.as(() => a.assembled.session.whenDeletesSettled());
    expect(agreed()).toBe(true);
    expect([...server().values()].some((path) => path.startsWith("Archive/"))).toBe(true);
    expect(trashed(a).size).toBe(0);
  });
});

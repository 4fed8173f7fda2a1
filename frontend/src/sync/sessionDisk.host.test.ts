// @vitest-environment node
// Deletes and renames on a real channel folder of a real `tavlen --serve`: the host's
// `files-changed` is fed to the session, which asks the host whether files are gone, reads the
// folder's disk-delete signature, keeps trash copies and matches renames by the index's hashes.
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { startServe } from "../../../tests/host/support.mjs";
import { FetchEventSource } from "../bridge/testing/fetchEventSource";
import { useServedHost } from "../bridge/testing/servedTransport";
import { getNoteMeta, openVault, writeNote } from "../native/commands";
import type { VaultGuard } from "../native/guard";
import { onAnyFilesChanged, type FileChange } from "../native/events";
import { useTransport } from "../native/transport";
import { ChannelGate } from "./channelGate";
import { channelDisk } from "./channelDisk";
import { liveWorld, type World } from "./testing/sessionDoubles";

let stops: (() => unknown)[] = [];
afterEach(async () => {
  for (const stop of stops.reverse()) await stop();
  stops = [];
  useTransport(undefined);
});

/** A served host with a channel of these notes open, and a live session over its folder fed by its events. */
async function channelOnHost(
  notes: Record<string, string>,
): Promise<{ w: World; folder: string; guard: VaultGuard; seen: FileChange[]; hashed: string[][] }> {
  const server = await startServe({ binary: process.env.TAVLEN_BINARY ?? join(__dirname, "../../../build/tavlen") });
  stops.push(() => server.stop());
  useServedHost(server.base, server.token, FetchEventSource);
  const folder = join(server.home, "Documents", "channel");
  for (const [path, text] of Object.entries(notes)) {
    mkdirSync(join(folder, path, ".."), { recursive: true });
    writeFileSync(join(folder, path), text);
  }
  const epoch = ((await openVault(folder)) as { epoch: number }).epoch;
  const guard = { epoch, vault: folder };
  for (const path of Object.keys(notes))
    await vi.waitFor(async () => expect(await getNoteMeta(path, guard)).toBeTruthy(), { timeout: 20_000 });
  // The notes' documents, as the resident store would hold them, are the server's texts here.
  let texts: Map<string, string> = new Map();
  const disk = channelDisk({ guard, gate: new ChannelGate(), liveText: (docId) => texts.get(docId) });
  // The paths of each hash read the host has answered.
  const hashed: string[][] = [];
  const noteHashes = disk.noteHashes;
  disk.noteHashes = async (paths) => {
    const answer = await noteHashes(paths);
    hashed.push(paths);
    return answer;
  };
  const w = await liveWorld(notes, { disk });
  texts = w.server;
  const seen: FileChange[] = [];
  const unlisten = await onAnyFilesChanged((changes) => {
    seen.push(...changes);
    w.session.handleLocalFilesChanged(changes.map((c) => ({ path: c.path, kind: c.kind })));
  });
  stops.push(() => unlisten());
  stops.push(() => w.session.halt());
  return { w, folder, guard, seen, hashed };
}

/** Waits for the host to report these paths with this kind. */
const reported = (seen: FileChange[], paths: string[], kind: (k?: string) => boolean) =>
  vi.waitFor(() => expect(paths.filter((p) => !seen.some((c) => c.path === p && kind(c.kind)))).toEqual([]), {
    timeout: 20_000,
  });

describe("deletes and renames on a real folder", { timeout: 90_000 }, () => {
  it("an rm -rf of 12 notes keeps trash copies, deletes them on the server and tells how to get them back", async () => {
    const notes: Record<string, string> = { "keep.md": "stays" };
    for (let i = 0; i < 12; i += 1) notes[`old/n${i}.md`] = `note ${i}\n`;
    const { w, folder, seen } = await channelOnHost(notes);
    rmSync(join(folder, "old"), { recursive: true, force: true });
    const gone = Object.keys(notes).filter((p) => p.startsWith("old/"));
    await reported(seen, gone, (k) => k === "removed");
    await w.advance(5_000);
    expect(w.serverDeleted.sort()).toEqual(gone.sort());
    const [stamp] = readdirSync(join(folder, ".context/trash"));
    for (const path of gone)
      expect(readFileSync(join(folder, ".context/trash", stamp!, path), "utf8")).toBe(notes[path]);
    expect(w.notices.map((n) => [n.text.slice(0, 33), n.action])).toEqual([
      ["12 notes deleted for everyone. A ", "How to get them back"],
    ]);
    expect(w.mapped.get("keep.md")).toBe("d1");
  });

  it("a folder renamed outside the program keeps every note's document", async () => {
    const notes: Record<string, string> = {};
    for (let i = 0; i < 20; i += 1) notes[`old/n${i}.md`] = `note ${i}\n`;
    const { w, folder, seen } = await channelOnHost(notes);
    const ids = new Map(w.mapped);
    renameSync(join(folder, "old"), join(folder, "new"));
    const moved = Object.keys(notes).map((p) => p.replace("old/", "new/"));
    await reported(seen, moved, (k) => k !== "removed");
    await w.advance(3_000);
    await w.advance(3_000);
    expect(w.serverDeleted).toEqual([]);
    for (const [path, docId] of ids) expect(w.mapped.get(path.replace("old/", "new/"))).toBe(docId);
    expect(existsSync(join(folder, ".context/trash"))).toBe(false);
  });

  it("notes gone with the channel's .context folder are held as an accident", async () => {
    const { w, folder, seen } = await channelOnHost({ "a.md": "alpha\n", "b.md": "bee\n" });
    rmSync(join(folder, ".context"), { recursive: true, force: true });
    rmSync(join(folder, "a.md"));
    rmSync(join(folder, "b.md"));
    await reported(seen, ["a.md", "b.md"], (k) => k === "removed");
    await w.advance(3_000);
    expect(w.serverDeleted).toEqual([]);
    expect(w.notices.map((n) => [n.text, n.tone])).toEqual([
      [
        "2 files that left this channel's folder were not deleted for anyone, because the channel's own settings folder (.context) has gone. They are put back here.",
        "error",
      ],
    ]);
  });
});

describe("the sync's own writes on a real folder", { timeout: 90_000 }, () => {
  // The host batches a path's changes for 150 ms: the sync's write and one written right after it
  // reach the session as one change.
  it.each([
    { case: "an edit written right after the sync's write is pushed", edit: "alpha 3\n", drained: [["d1"]] },
    { case: "the sync's write alone pushes nothing", edit: null, drained: [] },
  ])("$case", async ({ edit, drained }) => {
    const { w, folder, guard, seen, hashed } = await channelOnHost({ "a.md": "alpha\n" });
    w.materialized.set("a.md", ["alpha 2\n"]);
    await writeNote("a.md", "alpha 2\n", guard);
    if (edit !== null) writeFileSync(join(folder, "a.md"), edit);
    await reported(seen, ["a.md"], (k) => k !== "removed");
    await vi.waitFor(() => expect(hashed).toEqual([["a.md"]]), { timeout: 20_000 });
    await w.advance(800);
    expect(w.drains).toEqual(drained);
  });
});

// @vitest-environment node
// A note renamed on disk by another program, then its folder renamed in the program before the
// sync has judged the note's removal, or while it judges it, on a real `tavlen --serve` running a
// session of the real parts against one stand-in: the note moves on the server under its id to
// where its file is, its neighbours follow the folder, and nothing is left at the folder's old name.
import { existsSync, renameSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import * as commands from "../native/commands";
import {
  computerPerTest,
  listedOnceSettled,
  notesOnDisk,
  serverFolders,
  trashed,
  untilSettled,
} from "./testing/assembledHosts";
import { until } from "./testing/standinFixture";

const NOTES = {
  "Top.md": "top\n",
  "Garden/Rowan.md": "rowan\n",
  "Garden/Beds/Birch.md": "birch\n",
  "Garden/Beds/Fir.md": "fir\n",
};

const { channel, computer } = computerPerTest();

describe("a note renamed on disk, then its folder renamed in the program", { timeout: 120_000 }, () => {
  it.each([
    ["before its removal is judged, the server slow to take it", false, false],
    ["while its removal is judged, the server slow to take it", true, false],
    ["before its removal is judged, the server out of reach for a while", false, true],
  ])("%s: the note moves under its id to where its file went", async (_, whileJudged, outOfReach) => {
    const ch = await channel(NOTES);
    const listed = () => new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.relPath, n.docId]));
    const ids = listed();
    // The folder is renamed as the delete drain first asks whether the note's file is there.
    const drain = {
      armed: false,
      moved: null as Promise<unknown> | null,
      move: (): Promise<unknown> => Promise.resolve(),
    };
    const a = await computer(ch, NOTES, {
      beforeCommand: async (name, body) => {
        const path = (body as { path?: string } | undefined)?.path;
        if (!drain.armed || drain.moved !== null || name !== "note_exists" || path !== "Garden/Beds/Birch.md") return;
        drain.moved = drain.move();
        await new Promise((resolve) => setTimeout(resolve, 300));
      },
    });
    await untilSettled(a, ch, NOTES, new Map([...ids].map(([path, docId]) => [docId, path])));
    const registry = a.assembled.registry;
    const session = a.assembled.session;
    const move = () =>
      a.as(() => registry.moveInApp("Garden", "Moved/Osprey3", (from, to) => commands.renamePath(from, to, a.epoch)));
    drain.move = move;
    // The server is slow to take the folder's rename, past when the removal is due to be judged,
    // or out of reach, so that the rename is held to be sent again.
    const folderRename = ({ method, path }: { method: string; path: string }) =>
      method === "PATCH" && path.includes("/folders/");
    const reachable = ch.standin.faults.set(
      "*",
      outOfReach ? { status: 503, match: folderRename } : { delayMs: 3_000, times: 1, match: folderRename },
    );
    drain.armed = whileJudged;
    renameSync(join(a.folder, "Garden/Beds/Birch.md"), join(a.folder, "Garden/Beds/Curlew2.md"));
    await until(() => session.isRemovalQueued("Garden/Beds/Birch.md"), "the removal reported", 30_000);
    if (whileJudged) await until(() => drain.moved !== null, "the delete drain looking at the note", 30_000);
    else drain.moved = move();
    expect(await drain.moved).toEqual({ kind: outOfReach ? "pending" : "moved" });
    if (outOfReach) {
      await new Promise((resolve) => setTimeout(resolve, 4_000));
      reachable();
      await until(() => registry.movesToSend.size === 0, "the held rename sent", 60_000);
    }
    const expected = [
      ["Moved/Osprey3/Beds/Curlew2.md", ids.get("Garden/Beds/Birch.md")],
      ["Moved/Osprey3/Beds/Fir.md", ids.get("Garden/Beds/Fir.md")],
      ["Moved/Osprey3/Rowan.md", ids.get("Garden/Rowan.md")],
      ["Top.md", ids.get("Top.md")],
    ];
    expect(await listedOnceSettled(a, ch, expected)).toEqual(expected);
    expect(notesOnDisk(a.folder)).toEqual(expected.map(([path]) => path));
    expect(existsSync(join(a.folder, "Garden"))).toBe(false);
    expect(serverFolders(ch)).toEqual(["Moved", "Moved/Osprey3", "Moved/Osprey3/Beds"]);
    expect([...trashed(a).keys()]).toEqual([]);
    expect(registry.pathForDocId(ids.get("Garden/Beds/Birch.md")!)).toBe("Moved/Osprey3/Beds/Curlew2.md");
  });
});

// @vitest-environment node
// A folder renamed in the program while the channel's start is still bringing the registry and the
// disk into agreement (the start having found a note of it renamed while the program was away), on
// a real `tavlen --serve` running a session of the real parts, started by the page's screen sync
// manager, against one stand-in: the rename waits for the start and goes through the registry, so
// every note moves on the server under its id, none is taken for deleted, and no note or folder
// stays at the folder's old name.
import { existsSync, renameSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import * as commands from "../native/commands";
import type { AssembledSession } from "./sessionAssembly";
import { ScreenSyncManager, type ScreenNote, type ScreenSession } from "./screenSyncManager";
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
  "Top.md": "# Top\n",
  "Garden/Beds/Hawthorn.md": "hawthorn words\n",
  "Garden/Beds/Olive.md": "olive words\n",
  "Garden/Sumac.md": "sumac words\n",
};

const { channel, computer } = computerPerTest();

/** The page's screen sync manager over the sessions a computer makes; `made` is the one it starts next. */
function screenManager() {
  const made: { assembled: AssembledSession | null } = { assembled: null };
  const idle = { stop: async () => {}, isActive: () => false, isEnabled: () => false, isSyncable: () => false };
  const note = { close() {}, prepare: async () => {}, applyPresenceAll() {}, providerStatus: null } as unknown;
  const manager = new ScreenSyncManager({
    makeSession: ({ vault }) =>
      vault === null || made.assembled === null
        ? { session: idle as unknown as ScreenSession, registry: null }
        : { session: made.assembled.session as unknown as ScreenSession, registry: made.assembled.registry },
    makeNote: () => note as ScreenNote,
  });
  return { made, manager };
}

describe("a folder renamed in the program while the channel starts", { timeout: 120_000 }, () => {
  it("moves its notes under their ids once the start has ended, none taken for deleted", async () => {
    const ch = await channel(NOTES);
    const listed = () => new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.relPath, n.docId]));
    const ids = listed();
    const { made, manager } = screenManager();
    let epoch = 0;
    const a = await computer(ch, NOTES, {
      start: (assembled, auth, options, at) => {
        made.assembled = assembled;
        epoch = at;
        return manager.enable(auth, { path: "Notes" }, options, null);
      },
    });
    await untilSettled(a, ch, NOTES, new Map([...ids].map(([path, docId]) => [docId, path])));
    // Renamed by another program while the program was away: the start pairs it with its note.
    await a.as(() => a.assembled.session.stop());
    renameSync(join(a.folder, "Garden/Beds/Hawthorn.md"), join(a.folder, "Garden/Beds/Swift2.md"));
    // The start is held while it asks for the channels shared with the user, its tree read.
    let held = false;
    ch.standin.faults.set("GET /api/vaults", { delayMs: 3_000, times: 1, match: () => ((held = true), true) });
    const restarted = a.restart();
    await until(() => held, "the start asking for the shared channels", 30_000);
    await new Promise((resolve) => setTimeout(resolve, 300));
    // As the tree renames a folder: through the registry the manager answers for a change.
    const disk = (from: string, to: string) => commands.renamePath(from, to, epoch);
    await a.as(async () => {
      const registry = await manager.registryForChange();
      await (registry ? registry.moveInApp("Garden", "Kestrel3", disk) : disk("Garden", "Kestrel3"));
    });
    await restarted;
    const moved = {
      "Top.md": "Top.md",
      "Kestrel3/Beds/Swift2.md": "Garden/Beds/Hawthorn.md",
      "Kestrel3/Beds/Olive.md": "Garden/Beds/Olive.md",
      "Kestrel3/Sumac.md": "Garden/Sumac.md",
    };
    const expected = Object.entries(moved)
      .map(([to, from]) => [to, ids.get(from)])
      .sort();
    expect(await listedOnceSettled(a, ch, expected)).toEqual(expected);
    expect(notesOnDisk(a.folder)).toEqual(Object.keys(moved).sort());
    expect(existsSync(join(a.folder, "Garden"))).toBe(false);
    expect(serverFolders(ch)).toEqual(["Kestrel3", "Kestrel3/Beds"]);
    expect([...trashed(a).keys()]).toEqual([]);
  });
});

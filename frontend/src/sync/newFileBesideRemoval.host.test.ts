// @vitest-environment node
// A file new to a live channel's registry, registered as the page opens it while the delete drain
// judges a note that left the disk, on a real `tavlen --serve` running a session of the real parts
// against one stand-in: a note the page made is never taken for the note that left, a file that
// cannot be that note registers without waiting for the judgement, one opened in the moment the
// host has indexed a rename but not yet reported it is the renamed note, and in the end the server
// holds each note once, at its path.
import { renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import * as commands from "../native/commands";
import { computerPerTest, untilSettled, type Computer } from "./testing/assembledHosts";
import { until } from "./testing/standinFixture";
import type { LocalFileChange } from "./channelSyncSession";
import type { Channel } from "./testing/channelSocketFixture";

const NOTES: Record<string, string> = { "Home.md": "# Home\n", "Typed.md": "typed words\n" };

const { channel, computer } = computerPerTest();

/** The channel's notes on the server, path by id. */
const listedOf = (ch: Channel) => () => new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));

/**
 * A computer holding the channel, whose host's `disk_delete_signature` (the delete drain's first
 * step after its look at the disk) waits for `held.drain` while it is set.
 */
async function heldDrainComputer(ch: Channel, openNoteFileText?: (docId: string) => string | undefined) {
  const held: { drain: Promise<void> | null } = { drain: null };
  const a: Computer = await computer(ch, NOTES, {
    host: openNoteFileText ? { openNoteFileText } : undefined,
    beforeCommand: async (name) => {
      if (name === "disk_delete_signature") await held.drain;
    },
  });
  return { a, held };
}

describe("a new file registered while a removal is judged", { timeout: 120_000 }, () => {
  it.each([
    [
      "registered as it opens, its file's report first",
      async (a: Computer) => {
        await until(() => a.assembled.session.awaitsRenameMatch("Untitled.md"), "the new file's report");
      },
    ],
    [
      "told to the sync at once, opening only once the drain judged the removal",
      async (a: Computer) => {
        a.assembled.registry.noteMadeHere("Untitled.md");
        await until(() => !a.assembled.session.isRemovalQueued("Typed.md"), "the removal judged", 60_000);
        await a.as(() => a.assembled.session.whenDeletesSettled());
      },
    ],
  ])(
    "a note the page made, empty, %s, is itself and never a removed note last agreed empty",
    async (_when, opening) => {
      const ch = await channel(NOTES);
      const listed = listedOf(ch);
      const ids = listed();
      const typedId = [...ids].find(([, path]) => path === "Typed.md")![0];
      // Typed.md is open here: its file last held nothing as its editor saw it, and it was typed in since.
      const { a } = await heldDrainComputer(ch, (docId) => (docId === typedId ? "" : undefined));
      await untilSettled(a, ch, NOTES, ids);
      const session = a.assembled.session;

      rmSync(join(a.folder, "Typed.md"));
      await until(() => session.isRemovalQueued("Typed.md"), "the removal's report");
      // The page makes an empty note and registers it as it opens.
      expect(await a.as(() => commands.createNote("", "Untitled.md", a.epoch))).toBe("Untitled.md");
      await opening(a);
      const registered = await a.as(() =>
        a.assembled.registry.registerNote("Untitled.md", null, undefined, { madeHere: true }),
      );

      expect(registered?.docId).not.toBe(typedId);
      const expected = JSON.stringify(
        [...[...ids].filter(([id]) => id !== typedId), [registered!.docId, "Untitled.md"]].sort(),
      );
      const now = () => JSON.stringify([...listed()].sort());
      await until(() => now() === expected, "the server's notes", 60_000);
      await a.as(() => session.whenDeletesSettled());
      expect(now()).toBe(expected);
      expect(a.assembled.registry.pathForDocId(registered!.docId)).toBe("Untitled.md");
      expect(a.lines.filter((l) => /renamed on disk|couldn't move the mapping/.test(l))).toEqual([]);
    },
  );

  it.each([
    [
      "a file whose text is no removed note's registers as a new note without waiting",
      "Clicked.md",
      "other words\n",
      false,
    ],
    ["a file holding a removed note's text waits and is that note renamed", "Moved.md", NOTES["Typed.md"]!, true],
  ])("%s", async (_what, path, text, renamed) => {
    const ch = await channel(NOTES);
    const listed = listedOf(ch);
    const ids = listed();
    const typedId = [...ids].find(([, p]) => p === "Typed.md")![0];
    const { a, held } = await heldDrainComputer(ch);
    await untilSettled(a, ch, NOTES, ids);
    const session = a.assembled.session;

    rmSync(join(a.folder, "Typed.md"));
    writeFileSync(join(a.folder, path), text);
    await until(
      () => session.isRemovalQueued("Typed.md") && session.awaitsRenameMatch(path),
      "the reports of the removal and the new file",
    );
    // The drain's judgement is held until the file is registered, at most HOLD_MS: less than an
    // opening waits for it, so a registration waiting for it is seen to.
    let release = () => {};
    held.drain = new Promise<void>((resolve) => (release = resolve));
    const HOLD_MS = 4_000;
    const timer = setTimeout(() => release(), HOLD_MS);
    let drainHeld = true;
    void held.drain.then(() => (drainHeld = false));
    const registered = await a.as(() =>
      a.assembled.registry.registerNote(path, null).then((mapping) => {
        const first = drainHeld;
        release();
        return { mapping, first };
      }),
    );
    clearTimeout(timer);
    expect(registered.mapping).not.toBeNull();
    expect(registered.first).toBe(!renamed);
    const docId = registered.mapping!.docId;
    expect(docId === typedId).toBe(renamed);

    // Renamed, the note keeps its id at the new path; else it is deleted for everyone beside the new one.
    const expected = JSON.stringify(
      (renamed ? [...ids].map(([id, p]) => [id, id === typedId ? path : p]) : [...ids, [docId, path]])
        .filter(([id]) => renamed || id !== typedId)
        .sort(),
    );
    const now = () => JSON.stringify([...listed()].sort());
    await until(() => !session.isRemovalQueued("Typed.md") && now() === expected, "the server's notes", 60_000);
    await a.as(() => session.whenDeletesSettled());
    expect(now()).toBe(expected);
    expect(a.assembled.registry.pathForDocId(docId)).toBe(path);
  });

  it("a file opened after the host indexed it as a note renamed on disk, its report on the way, is that note", async () => {
    const ch = await channel(NOTES);
    const listed = listedOf(ch);
    const ids = listed();
    const homeId = [...ids].find(([, p]) => p === "Home.md")![0];
    const { a } = await heldDrainComputer(ch);
    await untilSettled(a, ch, NOTES, ids);
    const session = a.assembled.session;
    const deliver = session.handleLocalFilesChanged.bind(session);
    const held: LocalFileChange[][] = [];
    session.handleLocalFilesChanged = (changes) => void held.push(changes);

    renameSync(join(a.folder, "Home.md"), join(a.folder, "Moved.md"));
    const meta = (path: string) =>
      a.as(() => commands.getNoteMeta(path, a.epoch) as Promise<{ id?: string } | null>).catch(() => null);
    let moved: { id?: string } | null = null;
    const taken = async () => (moved = await meta("Moved.md")) !== null && (await meta("Home.md")) === null;
    for (const end = Date.now() + 20_000; !(await taken());) {
      if (Date.now() > end) throw new Error("timed out waiting for the index to take in the rename");
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    // A link to the note's old name leads to its new file by its title, and the note opens there.
    const registering = a.as(() => a.assembled.registry.registerNote("Moved.md", "Home", moved?.id));
    // The host's report comes a moment after its index took the rename in.
    await new Promise((resolve) => setTimeout(resolve, 300));
    session.handleLocalFilesChanged = deliver;
    for (const changes of held) a.as(() => deliver(changes));
    const registered = await registering;

    expect(registered?.docId).toBe(homeId);
    const expected = JSON.stringify([...ids].map(([id, p]) => [id, id === homeId ? "Moved.md" : p]).sort());
    const now = () => JSON.stringify([...listed()].sort());
    await until(() => now() === expected, "the server's notes", 60_000);
    await a.as(() => session.whenDeletesSettled());
    expect(now()).toBe(expected);
    expect(a.assembled.registry.pathForDocId(homeId)).toBe("Moved.md");
  });
});

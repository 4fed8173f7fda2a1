// @vitest-environment node
// A file or folder made on this computer whose name differs from a synced note's or folder's only
// in letter case (case.md beside Case.md, dir/ beside Dir/, on a disk that tells them apart), moved
// or deleted in the program on a real `tavlen --serve` against the stand-in: it is no synced item,
// so the synced note or folder keeps its path, its id and its text on the server.
import { existsSync, mkdirSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import * as commands from "../native/commands";
import { createFolder } from "../server/endpoints";
import { ServerClient } from "../server/serverClient";
import { deleteItem } from "../shell/tree/fileTreeOps";
import { computerPerTest, fileText, untilSettled, type Computer } from "./testing/assembledHosts";
import type { Channel } from "./testing/channelSocketFixture";
import { until, untilRequestsRest } from "./testing/standinFixture";

const { channel, computer } = computerPerTest();

/** A channel of `server` notes, and a computer holding them and the files `here` besides. */
async function settled(
  server: Record<string, string>,
  here: Record<string, string>,
  folders: string[] = [],
  options: Parameters<typeof computer>[2] = {},
) {
  const ch = await channel(server);
  const rest = new ServerClient({ baseUrl: ch.standin.url, token: ch.token });
  for (const path of folders) await createFolder(rest, { vaultId: ch.vaultId, name: path, path, parentId: null });
  const ids = new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
  const a = await computer(ch, { ...server, ...here }, options);
  for (const path of folders) mkdirSync(join(a.folder, path), { recursive: true });
  await untilSettled(a, ch, server, ids);
  return { ch, a, idOf: (path: string) => [...ids].find(([, p]) => p === path)![0] };
}

/** The server's notes: path → [id, text]. */
const serverNotes = (ch: Channel) =>
  new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.relPath, [n.docId, ch.standin.docs.text(n.docId)]]));
const serverFolders = (ch: Channel) =>
  ch.standin.state
    .foldersOf(ch.vaultId)
    .map((f) => (f as { path?: string }).path)
    .sort();
const moveInApp = (a: Computer, from: string, to: string) =>
  a.as(() => a.assembled.registry.moveInApp(from, to, (f, t) => commands.renamePath(f, t, a.epoch)));

describe("a case twin made on this computer", { timeout: 120_000 }, () => {
  it.each([{ held: false }, { held: true }])(
    "moved in the program (held for a retry: $held), moves on disk only; the synced note keeps its name and text",
    async ({ held }) => {
      const { ch, a, idOf } = await settled({ "Case.md": "# Upper\n" }, { "case.md": "# Local lower\n" });
      const registry = a.assembled.registry;
      if (held) {
        // A move made while the server was out of reach, sent by the next pass.
        registry.movesToSend.set("case.md", {
          from: "case.md",
          to: "moved.md",
          attempts: 1,
          nextAt: null,
          stuck: false,
          reason: "",
        });
        await a.as(() => commands.renamePath("case.md", "moved.md", a.epoch));
        a.as(() => a.assembled.session.handleRegistryChanged("a held move"));
        await until(() => registry.movesToSend.size === 0, "the held move taken up", 30_000);
      } else expect(await moveInApp(a, "case.md", "moved.md")).toEqual({ kind: "moved" });
      await until(
        () => serverNotes(ch).get("moved.md")?.[1] === "# Local lower\n",
        "the moved file as a note of its own",
        30_000,
      );
      await untilRequestsRest(ch.standin);
      expect(serverNotes(ch).get("Case.md")).toEqual([idOf("Case.md"), "# Upper\n"]);
      expect(serverNotes(ch).get("moved.md")?.[0]).not.toBe(idOf("Case.md"));
      expect(registry.pathForDocId(idOf("Case.md"))).toBe("Case.md");
      expect(fileText(a, "Case.md")).toBe("# Upper\n");
    },
  );

  it.each([{ made: "moved" }, { made: "deleted" }])(
    "$made in the program while its folder cannot be listed, is refused: nothing moves or goes",
    async ({ made }) => {
      let listingFails = false;
      const { ch, a, idOf } = await settled({ "Case.md": "# Upper\n" }, { "case.md": "# Local lower\n" }, [], {
        beforeCommand: (name) => {
          if (listingFails && name === "list_children") throw new Error("the folder cannot be read");
        },
      });
      await untilRequestsRest(ch.standin);
      const before = serverNotes(ch);
      listingFails = true;
      const words = 'whether it is the synced "Case.md" could not be told, as its folder could not be read';
      if (made === "moved")
        expect(await moveInApp(a, "case.md", "moved.md")).toEqual({ kind: "refused", words, back: true });
      else
        await expect(
          a.as(() => deleteItem({ path: "case.md", isDir: false }, a.assembled.registry, a.epoch)),
        ).rejects.toThrow(words);
      listingFails = false;
      await untilRequestsRest(ch.standin);
      expect(serverNotes(ch)).toEqual(before);
      expect(serverNotes(ch).get("Case.md")).toEqual([idOf("Case.md"), "# Upper\n"]);
      expect([fileText(a, "Case.md"), fileText(a, "case.md")]).toEqual(["# Upper\n", "# Local lower\n"]);
      expect(existsSync(join(a.folder, "moved.md"))).toBe(false);
    },
  );

  it("moved in the program while a pass moves the synced note, moves on disk only", async () => {
    let pass: (() => Promise<unknown>) | null = null;
    const { ch, a, idOf } = await settled({ "Case.md": "# Upper\n" }, { "case.md": "# Local lower\n" }, [], {
      beforeCommand: async (name) => {
        if (pass === null || name !== "list_children") return;
        const moves = pass;
        pass = null;
        await moves();
      },
    });
    await untilRequestsRest(ch.standin);
    const registry = a.assembled.registry;
    // The synced note is renamed while the twin's spelling is being checked.
    pass = async () => {
      await a.as(() => commands.renamePath("Case.md", "Renamed.md", a.epoch));
      await a.as(() => registry.renamePath("Case.md", "Renamed.md"));
    };
    expect(await moveInApp(a, "case.md", "moved.md")).toEqual({ kind: "moved" });
    expect(pass).toBeNull();
    await untilRequestsRest(ch.standin);
    expect(serverNotes(ch).get("Renamed.md")).toEqual([idOf("Case.md"), "# Upper\n"]);
    expect(registry.pathForDocId(idOf("Case.md"))).toBe("Renamed.md");
    expect([fileText(a, "Renamed.md"), fileText(a, "moved.md")]).toEqual(["# Upper\n", "# Local lower\n"]);
  });

  it("asked to register, is no note: it never answers the synced note's id", async () => {
    const { ch, a, idOf } = await settled({ "Case.md": "# Upper\n" }, { "case.md": "# Local lower\n" });
    expect(await a.as(() => a.assembled.registry.registerNote("case.md", "case"))).toBeNull();
    expect(await a.as(() => a.assembled.registry.registerNote("Case.md", "Case"))).toEqual({
      vaultId: ch.vaultId,
      docId: idOf("Case.md"),
    });
    await untilRequestsRest(ch.standin);
    expect([...serverNotes(ch)]).toEqual([["Case.md", [idOf("Case.md"), "# Upper\n"]]]);
  });

  it("the synced note's own file, its case changed from outside, moved in the program moves the note", async () => {
    const { ch, a, idOf } = await settled({ "Case.md": "# Upper\n" }, {});
    // Renamed by another program: a pass may not have seen it yet, so the note may still be mapped at Case.md.
    renameSync(join(a.folder, "Case.md"), join(a.folder, "case.md"));
    expect(await moveInApp(a, "case.md", "moved.md")).toEqual({ kind: "moved" });
    await untilRequestsRest(ch.standin);
    expect([...serverNotes(ch)]).toEqual([["moved.md", [idOf("Case.md"), "# Upper\n"]]]);
    expect(a.assembled.registry.pathForDocId(idOf("Case.md"))).toBe("moved.md");
  });

  it.each([{ made: "before the start" }, { made: "after the start" }])(
    "folder made $made, moved in the program, leaves the synced folder and its note where they are",
    async ({ made }) => {
      const other = { "dir/other.md": "# Other\n" };
      const { ch, a, idOf } = await settled({ "Dir/Note.md": "# Note\n" }, made === "after the start" ? {} : other);
      if (made === "after the start") {
        mkdirSync(join(a.folder, "dir"));
        writeFileSync(join(a.folder, "dir/other.md"), other["dir/other.md"]);
      }
      await until(() => serverNotes(ch).has("dir/other.md"), "the folder's note synced", 30_000);
      await untilRequestsRest(ch.standin);
      // The server takes the two names for one folder: only the synced one is registered.
      expect(serverFolders(ch)).toEqual(["Dir"]);
      const folderId = a.assembled.registry.getFolderId("Dir");
      expect(await moveInApp(a, "dir", "Moved")).toEqual({ kind: "moved" });
      await until(() => serverNotes(ch).has("Moved/other.md"), "the moved folder's note under its new path", 30_000);
      await untilRequestsRest(ch.standin);
      expect(serverNotes(ch).get("Dir/Note.md")).toEqual([idOf("Dir/Note.md"), "# Note\n"]);
      expect([...serverNotes(ch).keys()].sort()).toEqual(["Dir/Note.md", "Moved/other.md"]);
      expect(serverFolders(ch)).toContain("Dir");
      expect(a.assembled.registry.getFolderId("Dir")).toBe(folderId);
      expect(a.assembled.registry.pathForDocId(idOf("Dir/Note.md"))).toBe("Dir/Note.md");
    },
  );

  it.each<{ synced: string; server: Record<string, string>; folders: string[]; mine: string[] }>([
    { synced: "holding a synced note", server: { "Dir/Note.md": "# Note\n" }, folders: [], mine: ["dir/mine.md"] },
    { synced: "holding no synced note", server: { "top.md": "# Top\n" }, folders: ["Dir"], mine: [] },
  ])(
    "folder deleted in the program beside a synced folder $synced deletes only itself",
    async ({ server, folders, mine }) => {
      const here = Object.fromEntries(mine.map((path) => [path, "# Mine\n"]));
      const { ch, a } = await settled(server, here, folders);
      mkdirSync(join(a.folder, "dir"), { recursive: true });
      // The notes of the folder made here are synced as notes of their own, and go for everyone.
      await until(() => mine.every((path) => serverNotes(ch).has(path)), "the folder's own notes synced", 30_000);
      await untilRequestsRest(ch.standin);
      const before = serverNotes(ch);
      const folderIds = () =>
        ch.standin.state.foldersOf(ch.vaultId).map((f) => `${(f as { path?: string }).path} ${f.id}`);
      const synced = folderIds().find((f) => f.startsWith("Dir "));
      await a.as(() => deleteItem({ path: "dir", isDir: true }, a.assembled.registry, a.epoch));
      await untilRequestsRest(ch.standin);
      expect(existsSync(join(a.folder, "dir"))).toBe(false);
      expect(existsSync(join(a.folder, "Dir"))).toBe(true);
      expect(folderIds()).toContain(synced);
      for (const path of mine) before.delete(path);
      expect(serverNotes(ch)).toEqual(before);
    },
  );
});

// @vitest-environment node
// Inbound changes carried out on a channel folder of a real `tavlen --serve` against the stand-in
// sync server: each case changes the server (or the disk while "closed"), plans, applies, and
// looks at the disk, the registry and the stand-in.
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import * as Y from "yjs";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Standin } from "../../../tests/standin/server.mjs";
import * as commands from "../native/commands";
import { DEFAULT_FILE_TYPES, fileKindOf } from "../native/fileTypes";
import { ServerClient } from "../server/serverClient";
import { ChannelRegistry } from "./channelRegistry";
import type { DiskDeleteSignature } from "./closedDeletes";
import { applyInboundChanges, type InboundHost } from "./inboundApply";
import type { ServerListing } from "./inboundPlan";
import { applyMovedFolders, findMovedFolders } from "./movedFolders";
import { servedTeamChannel } from "./testing/syncTestSupport";

let folder: string;
let epoch: number;
let standin: Standin;
let token: string;
let orgId: string;
let userId: string;
let stop: () => Promise<void>;

beforeAll(async () => {
  ({ folder, epoch, standin, token, orgId, userId, stop } = await servedTeamChannel("Inbound"));
});
afterAll(() => stop?.());

const write = (path: string, text = "# note\n") => {
  mkdirSync(join(folder, path, ".."), { recursive: true });
  writeFileSync(join(folder, path), text);
};
const onDisk = (path: string) => existsSync(join(folder, path));
/** The files under the channel's trash, relative to their stamp folder. */
function trashed(): Record<string, string> {
  const top = join(folder, ".context/trash");
  const found: Record<string, string> = {};
  const walk = (dir: string, rel: string) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      const path = rel ? `${rel}/${name}` : name;
      if (statSync(full).isDirectory()) walk(full, path);
      else found[path.slice(path.indexOf("/") + 1)] = readFileSync(full, "utf8");
    }
  };
  if (existsSync(top)) walk(top, "");
  return found;
}
/** The channel's notes and folders on disk. */
function census() {
  const notes = new Set<string>();
  const folders = new Set<string>();
  const walk = (rel: string) => {
    for (const name of readdirSync(join(folder, rel))) {
      if (name === ".context" || name === ".git") continue;
      const path = rel ? `${rel}/${name}` : name;
      if (statSync(join(folder, path)).isDirectory()) {
        folders.add(path);
        walk(path);
      } else if (fileKindOf(DEFAULT_FILE_TYPES, path) === "text") notes.add(path);
    }
  };
  walk("");
  return { notes, folders };
}

/** One channel: a.md, Docs/b.md, Docs/c.md and an empty folder Old, all agreed and pushed. */
async function world() {
  for (const name of readdirSync(folder)) if (name !== ".context") rmSync(join(folder, name), { recursive: true });
  rmSync(join(folder, ".context/trash"), { recursive: true, force: true });
  const vaultId = standin.state.addVault({ organizationId: orgId, name: `Notes ${Math.random()}` }).id;
  const told: string[] = [];
  const registry = new ChannelRegistry(
    {
      readConfig: () => commands.getVaultConfig(epoch),
      writeConfig: (text) => commands.setVaultConfig(text, epoch),
      movePath: (from, to) => commands.renamePath(from, to, epoch),
      current: () => true,
      signedInUserId: () => userId,
    },
    new ServerClient({ baseUrl: standin.url, token }),
  );
  registry.adoptChannel(orgId, vaultId);
  registries.push(registry);
  const ids: Record<string, string> = {};
  for (const path of ["a.md", "Docs/b.md", "Docs/c.md"]) {
    write(path, `# ${path}\n`);
    const parent = path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "";
    await registry.folderChainFor(parent);
    const docId = (await registry.registerNote(path, null))!.docId;
    ids[path] = docId;
    registry.markPushed(docId);
  }
  mkdirSync(join(folder, "Old"));
  await registry.registerFolder("Old", "Old");
  registry.baselineDocs = new Map(Object.entries(ids).map(([path, id]) => [id, path]));
  registry.folderBaseline = new Set(registry.folderByPath.keys());
  const dead = { notes: new Set<string>(), folders: new Set<string>() };
  const folderId = (path: string) => standin.state.foldersOf(vaultId).find((f) => f.path === path)!.id;
  const listing = (): ServerListing => ({
    notes: new Map(
      standin.state
        .notesOf(vaultId)
        .filter((n) => !dead.notes.has(n.docId))
        .map((n) => [n.docId, n.relPath]),
    ),
    folders: new Map(
      standin.state
        .foldersOf(vaultId)
        .filter((f) => !dead.folders.has(f.id))
        .map((f) => [f.id, f.path]),
    ),
    tombstones: dead,
    vouchesRemovals: false,
  });
  const host: InboundHost = {
    ensureFolder: (path) => commands.ensureFolder(path, epoch),
    renamePath: (from, to) => commands.renamePath(from, to, epoch),
    trashNote: async (path, stamp) => (await commands.trashNote(path, stamp, epoch)) as string,
    writeTrashCopy: async (path, stamp, text) => (await commands.writeTrashCopy(path, stamp, text, epoch)) as string,
    deleteFile: (path) => commands.deleteFile(path, epoch),
    deleteFolderIfEmpty: (path) => commands.deleteFolderIfEmpty(path, epoch),
    readNote: (path) => commands.readNote(path, epoch),
    storedUpdates: async (docId) => {
      const state = await commands.loadYjsState(docId, epoch);
      return [...(state.snapshot ? [state.snapshot] : []), ...state.updates];
    },
    releaseDocWhile: (_ids, work) => work(),
    closed: {
      diskSignature: async (paths) => (await commands.diskDeleteSignature(paths, epoch)) as DiskDeleteSignature,
      closedDeleteText: async (_docId, path) => `# ${path}\n`,
      serverTextForTrash: async () => null,
    },
    unsentEditsKept: (_docId, path) => told.push(`unsent ${path}`),
    noteRemoved: (_docId, path, _copy, reason) => told.push(`removed ${path} ${reason}`),
    revocationRefused: (docIds) => told.push(`refused ${docIds.length}`),
    deletedForEveryoneNow: (counts) => told.push(`for everyone ${counts.notes}+${counts.folders}`),
    log: () => {},
  };
  /** Plans from the listing as it is now and applies; `meanwhile` changes the server after the listing was taken. */
  const apply = async (meanwhile?: () => void, liveRemoval?: (docId: string, path: string) => boolean) => {
    const server = listing();
    const disk = census();
    meanwhile?.();
    const result = await applyInboundChanges({
      registry,
      client: new ServerClient({ baseUrl: standin.url, token }),
      server,
      disk,
      host,
      revisions: new Map(standin.state.notesOf(vaultId).map((n) => [n.docId, n.revision])),
      rebindNoteId: (path, docId) => commands.rebindNoteId(path, docId, epoch),
      liveRemoval,
    });
    await registry.flushCheckpoint();
    return result;
  };
  const onServer = (docId: string) => standin.state.notes.has(docId);
  const reasons = () => registry.failures().map((f) => `${f.kind} ${f.path}: ${f.reason}`);
  return { vaultId, registry, ids, dead, folderId, listing, apply, told, onServer, reasons };
}
type World = Awaited<ReturnType<typeof world>>;

/** Deletes a note on the stand-in and lists it as a tombstone. */
const kill = (w: World, path: string) => {
  standin.state.notes.delete(w.ids[path]);
  w.dead.notes.add(w.ids[path]);
};

let registries: ChannelRegistry[] = [];
beforeEach(() => standin.faults.clear());
afterEach(async () => {
  for (const registry of registries) {
    await registry.flushCheckpoint();
    registry.reset();
  }
  registries = [];
});

describe("applying inbound changes", { timeout: 60_000 }, () => {
  const cases: [string, (w: World) => void | Promise<void>, (w: World) => void][] = [
    [
      "a note renamed on the server moves here and keeps its id",
      (w) => void (standin.state.notes.get(w.ids["a.md"])!.relPath = "Docs/a2.md"),
      (w) => {
        expect([onDisk("a.md"), onDisk("Docs/a2.md")]).toEqual([false, true]);
        expect(w.registry.pathForDocId(w.ids["a.md"])).toBe("Docs/a2.md");
      },
    ],
    [
      "a note deleted on the server goes to the channel's trash and is let go",
      (w) => kill(w, "Docs/b.md"),
      (w) => {
        expect(onDisk("Docs/b.md")).toBe(false);
        expect(trashed()).toEqual({ "Docs/b.md": "# Docs/b.md\n" });
        expect(w.registry.pathForDocId(w.ids["Docs/b.md"])).toBeUndefined();
        expect(w.registry.baselineDocs.has(w.ids["Docs/b.md"])).toBe(false);
        expect(w.told).toEqual(["removed Docs/b.md deleted"]);
      },
    ],
    [
      "deleted on the server but never pushed from here: left on disk as an orphan",
      (w) => {
        w.registry.unmarkPushed(w.ids["a.md"]);
        kill(w, "a.md");
      },
      (w) => {
        expect(onDisk("a.md")).toBe(true);
        expect(w.reasons()).toEqual([
          "orphan a.md: deleted on the server, but this computer never confirmed its content; left on disk",
        ]);
        expect(w.registry.baselineDocs.has(w.ids["a.md"])).toBe(false);
      },
    ],
    [
      "access removed from a pushed note: its unsent edits are kept, the file deleted",
      async (w) => {
        const docId = w.ids["a.md"];
        const doc = new Y.Doc();
        doc.getText("content").insert(0, "unsent words");
        await commands.appendYjsUpdate(docId, Y.encodeStateAsUpdate(doc), epoch);
        w.registry.recordTypedRange(docId, doc.clientID, 0, "unsent words".length);
        standin.state.notes.delete(docId);
      },
      (w) => {
        expect(onDisk("a.md")).toBe(false);
        expect(trashed()).toEqual({ "a.md": "unsent words" });
        expect(w.told).toEqual(["unsent a.md", "removed a.md revoked"]);
      },
    ],
    [
      "access removed from a note never pushed: the whole note goes to the trash",
      (w) => {
        w.registry.unmarkPushed(w.ids["a.md"]);
        standin.state.notes.delete(w.ids["a.md"]);
      },
      (w) => {
        expect(onDisk("a.md")).toBe(false);
        expect(trashed()).toEqual({ "a.md": "# a.md\n" });
        expect(w.told).toEqual(["removed a.md revoked"]);
      },
    ],
    [
      "a delete awaiting confirmation that the resolver still grants stays and is asked again",
      (w) => {
        w.registry.deletesToConfirm.add(w.ids["a.md"]);
        w.dead.notes.add(w.ids["a.md"]);
      },
      (w) => {
        expect(onDisk("a.md")).toBe(true);
        expect(w.registry.deletesToConfirm.has(w.ids["a.md"])).toBe(true);
        expect(w.reasons()).toEqual([
          "inbound a.md: deleted on the server, but the server's resolver still grants access to it; left on disk and asked again on the next pass",
        ]);
      },
    ],
    [
      "an access check that fails leaves the delete on disk",
      (w) => {
        for (const route of ["POST /api/notes/access-check", `POST /api/vaults/${w.vaultId}/access-check`])
          standin.faults.set(route, { status: 503, message: "down" });
        w.registry.deletesToConfirm.add(w.ids["a.md"]);
        kill(w, "a.md");
      },
      (w) => {
        expect(onDisk("a.md")).toBe(true);
        expect(w.reasons()).toHaveLength(1);
        expect(w.reasons()[0]).toMatch(
          /^inbound a\.md: deleted on the server, but the delete could not be confirmed with it \(503: .*\); left on disk and asked again on the next pass$/,
        );
      },
    ],
    [
      "stubs: an empty one goes to the trash, one with content registers again",
      (w) => {
        for (const path of ["a.md", "Docs/b.md"]) {
          kill(w, path);
          w.registry.forgetPathOf(w.ids[path], path);
        }
        write("a.md", "");
      },
      (w) => {
        expect([onDisk("a.md"), onDisk("Docs/b.md")]).toEqual([false, true]);
        expect(trashed()).toEqual({ "a.md": "" });
        expect(w.registry.failures()).toEqual([
          {
            kind: "inbound",
            path: "Docs/b.md",
            docId: w.ids["Docs/b.md"],
            reason: "deleted on the server but still on disk with content; re-registering it as a new note",
            code: "resurrected_local_note",
          },
        ]);
        expect(w.registry.baselineDocs.has(w.ids["Docs/b.md"])).toBe(false);
      },
    ],
    [
      "a folder deleted on the server is removed here; one that still holds a file stays, remembered",
      (w) => {
        const id = w.folderId("Old");
        standin.state.folders.delete(id);
        w.dead.folders.add(id);
        standin.state.folders.delete(w.folderId("Docs"));
        for (const path of ["Docs/b.md", "Docs/c.md"]) standin.state.notes.delete(w.ids[path]);
        write("Docs/picture.png", "png");
      },
      (w) => {
        expect([onDisk("Old"), onDisk("Docs"), onDisk("Docs/b.md")]).toEqual([false, true, false]);
        expect([...w.registry.revokedFolders.keys()]).toEqual(["Docs"]);
        expect(w.registry.getFolderId("Old")).toBeUndefined();
      },
    ],
    [
      "a held dead folder goes once nothing under it awaits a delete's confirmation",
      (w) => {
        w.registry.deadFoldersHeld.set("Old", w.folderId("Old"));
        w.registry.folderByPath.delete("Old");
        standin.state.folders.delete(w.folderId("Old"));
      },
      (w) => {
        expect(onDisk("Old")).toBe(false);
        expect(w.registry.deadFoldersHeld.size).toBe(0);
      },
    ],
  ];

  it.each(cases)("%s", async (_name, change, check) => {
    const w = await world();
    await change(w);
    await w.apply();
    check(w);
  });
});

describe("deletes made here while the program was closed", { timeout: 60_000 }, () => {
  const cases: [string, (w: World) => void, (w: World) => void, ((w: World) => void)?][] = [
    [
      "a folder and its notes deleted here are deleted for everyone, with copies kept",
      () => rmSync(join(folder, "Docs"), { recursive: true }),
      (w) => {
        expect([w.onServer(w.ids["Docs/b.md"]), w.onServer(w.ids["Docs/c.md"])]).toEqual([false, false]);
        expect(standin.state.foldersOf(w.vaultId).map((f) => f.path)).toEqual(["Old"]);
        expect(Object.keys(trashed()).sort()).toEqual(["Docs/b.md", "Docs/c.md"]);
        expect(w.told).toEqual(["for everyone 2+1"]);
        expect(w.registry.pathForDocId(w.ids["Docs/b.md"])).toBeUndefined();
        expect(w.registry.getFolderId("Docs")).toBeUndefined();
      },
    ],
    [
      "a note moved here while closed is moved on the server and keeps its id",
      () => void renameSync(join(folder, "a.md"), join(folder, "Docs/a.md")),
      (w) => {
        expect(standin.state.notes.get(w.ids["a.md"])!.relPath).toBe("Docs/a.md");
        expect(w.registry.pathForDocId(w.ids["a.md"])).toBe("Docs/a.md");
        expect([w.reasons(), w.told]).toEqual([[], []]);
      },
    ],
    [
      "a git checkout that removed them puts everything back",
      (w) => {
        w.registry.agreeGitHead("0123abcd");
        rmSync(join(folder, "Docs"), { recursive: true });
      },
      (w) => {
        expect(w.onServer(w.ids["Docs/b.md"])).toBe(true);
        expect(onDisk("Docs")).toBe(true);
        const words = "a git checkout changed the files";
        expect(w.reasons()).toEqual([
          `inbound Docs/b.md: missing when the channel opened, but ${words}; not deleted for anyone, put back`,
          `inbound Docs/c.md: missing when the channel opened, but ${words}; not deleted for anyone, put back`,
          `inbound Docs: missing from this computer, but ${words}; not deleted for anyone, put back`,
        ]);
        expect(w.registry.pathForDocId(w.ids["Docs/b.md"])).toBe("Docs/b.md");
      },
    ],
    [
      "a folder a teammate added to meanwhile is made again here",
      () => rmSync(join(folder, "Old"), { recursive: true }),
      (w) => {
        expect(onDisk("Old")).toBe(true);
        expect(standin.state.foldersOf(w.vaultId).some((f) => f.path === "Old")).toBe(true);
        expect(w.reasons()).toEqual([
          "inbound Old: missing from this computer, but someone added to it meanwhile; it is made again here and nothing is lost",
        ]);
      },
      (w) => void standin.state.addNote({ vaultId: w.vaultId, relPath: "Old/new.md" }),
    ],
  ];

  it.each(cases)("%s", async (_name, change, check, meanwhile) => {
    const w = await world();
    change(w);
    await w.apply(meanwhile && (() => meanwhile(w)));
    check(w);
  });

  it("a folder and its notes removed while the program runs are left to the delete drain", async () => {
    const w = await world();
    const folders = () => standin.state.foldersOf(w.vaultId).map((f) => f.path);
    const before = folders();
    rmSync(join(folder, "Docs"), { recursive: true });
    await w.apply(
      () => {},
      (_docId, path) => path.startsWith("Docs/"),
    );
    expect([w.onServer(w.ids["Docs/b.md"]), w.onServer(w.ids["Docs/c.md"])]).toEqual([true, true]);
    expect([folders(), w.told, trashed()]).toEqual([before, [], {}]);
    expect(w.registry.pathForDocId(w.ids["Docs/b.md"])).toBe("Docs/b.md");
  });
});

describe("folders moved outside the app", { timeout: 60_000 }, () => {
  /** What this computer held of each note before closing: the text the world wrote. */
  const held = async (_docId: string, path: string) => `# ${path}\n`;
  const readDisk = async (path: string) => readFileSync(join(folder, path), "utf8");
  const cases: [string, () => Promise<unknown>, string[]][] = [
    [
      "moved with its notes unchanged: paired",
      () => commands.renamePath("Docs", "Archive/Docs", epoch),
      ["Archive/Docs"],
    ],
    [
      "moved and every note edited: nothing matches, no pair",
      async () => {
        await commands.renamePath("Docs", "Moved", epoch);
        write("Moved/b.md", "edited");
        write("Moved/c.md", "edited");
      },
      [],
    ],
    [
      "copied to two places: a tie pairs nothing",
      async () => {
        await commands.renamePath("Docs", "One", epoch);
        mkdirSync(join(folder, "Two"));
        for (const name of ["b.md", "c.md"]) writeFileSync(join(folder, "Two", name), `# Docs/${name}\n`);
      },
      [],
    ],
  ];

  it.each(cases)("%s", async (_name, change, pairedTo) => {
    const w = await world();
    await change();
    const disk = census();
    const moves = await findMovedFolders({
      registry: w.registry,
      disk,
      server: w.listing(),
      heldText: held,
      diskText: readDisk,
    });
    expect(moves.map((m) => m.to)).toEqual(pairedTo);
    const lines: string[] = [];
    await applyMovedFolders(moves, w.registry, w.listing(), disk, {
      releaseDocWhile: (_ids, work) => work(),
      rebindNoteId: (path, docId) => commands.rebindNoteId(path, docId, epoch),
      log: (line) => lines.push(line),
    });
    if (pairedTo.length === 0) return;
    expect(standin.state.folders.get(w.folderId("Archive/Docs"))).toBeTruthy();
    expect(w.registry.getFolderId("Archive/Docs")).toBe(w.folderId("Archive/Docs"));
    expect(standin.state.notes.get(w.ids["Docs/b.md"])!.relPath).toBe("Archive/Docs/b.md");
    expect(lines).toEqual([
      "[registry] Docs → Archive/Docs (folder moved outside the app; 2/2 notes unchanged, keeping the folder's id)",
    ]);
    await w.apply();
    expect(w.reasons()).toEqual([]);
    expect([w.onServer(w.ids["Docs/b.md"]), onDisk("Archive/Docs/c.md")]).toEqual([true, true]);
  });
});

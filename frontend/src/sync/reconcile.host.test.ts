// @vitest-environment node
// Reconcile passes between a channel folder on a real `tavlen --serve` and the stand-in: changes
// made on both sides while the page was closed end with the disk, the registry's record and the
// server agreeing, and a pass with nothing to do calls the server only for its two listings.
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStandin, type Standin, type StandinNote } from "../../../tests/standin/server.mjs";
import * as commands from "../native/commands";
import { DEFAULT_FILE_TYPES } from "../native/fileTypes";
import { stopServed, type ServedHost } from "../native/testing/hostForTests";
import { ServerClient } from "../server/serverClient";
import { ChannelRegistry, type RefusedMove } from "./channelRegistry";
import { pathKey } from "./pathKey";
import { ChannelReconcile } from "./reconcile";
import type { ReconcileDeps } from "./reconcileDeps";
import { inboundInputs, type LastEdit, type PassListings } from "./reconcileListings";
import { PartialTreeError, passTree, type PassTree } from "./reconcileTree";
import { hostReconcileDeps } from "./reconcileHost";
import { sha256Hex } from "../bridge/bridgeIo";
import { ManualClock } from "./testing/manualClock";
import { servedChannel } from "./testing/syncTestSupport";

let server: ServedHost;
let standin: Standin;
let folder: string;
let epoch: number;
let vaultId: string;
let registry: ChannelRegistry;
let reconcile: ChannelReconcile;
let inbound: ((tree: PassTree, listings: PassListings) => Promise<boolean>) | undefined;

/** One pull of `reconcile` whose inbound step is `step`. */
async function pullWithInbound(step: NonNullable<typeof inbound>): Promise<boolean> {
  inbound = step;
  try {
    return await reconcile.pull();
  } finally {
    inbound = undefined;
  }
}
const refusedMoves: RefusedMove[] = [];
const conflictCopies: { path: string; copy: string }[] = [];
/** The default types with shell scripts. */
const TYPES = {
  ...DEFAULT_FILE_TYPES,
  entries: [
    ...DEFAULT_FILE_TYPES.entries,
    { match: "sh", by: "extension" as const, kind: "text" as const, group: "scripts", executable: true },
  ],
};
const told: { edited?: Record<string, LastEdit>; added?: Record<string, number>; colors?: Record<string, string> } = {};

beforeAll(async () => {
  ({ server, folder, epoch } = await servedChannel("Reconcile", { "a.md": "# A\n" }));
  mkdirSync(join(folder, "Plans"));
  writeFileSync(join(folder, "Plans/b.md"), "# B\n");
  standin = await startStandin();
  const user = standin.state.addUser({ email: "ada@example.test", name: "Ada" });
  const orgId = standin.state.addOrg({ name: "Team", ownerId: user.id }).id;
  vaultId = standin.state.addVault({ organizationId: orgId, name: "Reconcile" }).id;
  const client = new ServerClient({ baseUrl: standin.url, token: standin.signIn(user.email) });
  registry = new ChannelRegistry(
    {
      readConfig: () => commands.getVaultConfig(epoch),
      writeConfig: (text) => commands.setVaultConfig(text, epoch),
      movePath: (from, to) => commands.renamePath(from, to, epoch),
      rebindNoteId: async () => true,
      current: () => true,
      signedInUserId: () => user.id,
    },
    client,
    () => Date.now() + registryAhead,
  );
  registry.adoptChannel(orgId, vaultId);
  registry.fileTypes = TYPES;
  await commands.setFileTypes(TYPES, epoch);
  passClient = client;
  reconcile = makeReconcile();
});

let passClient: ServerClient;
/** How far the passes' clock runs ahead of the real one. */
let ahead = 0;
/** How far the registry's clock runs ahead of the real one. */
let registryAhead = 0;
/** The channel's reconcile over the host, with the host's own operations changed by `over`. */
function makeReconcile(
  over: Partial<ReturnType<typeof hostReconcileDeps>> &
    Pick<ReconcileDeps, "isRemovalQueued" | "passAfter" | "now"> = {},
): ChannelReconcile {
  return new ChannelReconcile({
    registry,
    client: passClient,
    isCurrent: () => true,
    fileTypes: () => TYPES,
    ...hostReconcileDeps(epoch),
    now: () => Date.now() + ahead,
    ...over,
    // The stored document of a note, as the note store would give it: here the server's copy.
    storedText: async (docId) => standin.docs.text(docId),
    gitHead: async () => null,
    applyInbound: (tree, listings) => inbound?.(tree, listings) ?? Promise.resolve(false),
    onMovesRefused: (moves) => refusedMoves.push(...moves),
    onNoteMeta: (edited, added) => Object.assign(told, { edited, added }),
    onColors: (colors) => (told.colors = colors),
    onConflictCopy: (copy) => conflictCopies.push(copy),
  });
}

afterAll(async () => {
  await registry?.flushCheckpoint();
  await standin?.stop();
  await stopServed(server);
});

const read = (path: string) => readFileSync(join(folder, path), "utf8");

/**
 * Waits until the host's index has taken in the removal of these files, as it does within a second:
 * until then a pass waits on for the host's report however long the wait has run.
 */
async function indexForgot(...paths: string[]): Promise<void> {
  for (const end = Date.now() + 10_000; ;) {
    const held = await Promise.all(paths.map((path) => commands.getNoteMeta(path, epoch).catch(() => null)));
    if (held.every((meta) => meta === null)) return;
    if (Date.now() > end) throw new Error(`the host's index kept ${paths.join(", ")}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
const serverPaths = () =>
  standin.state
    .notesOf(vaultId)
    .map((n) => n.relPath)
    .sort();
const record = () =>
  JSON.parse(read(".context/config.json")) as {
    docs: Record<string, string>;
    baseline: Record<string, string>;
    folders: Record<string, string>;
  };

describe("the reconcile pass", { timeout: 60_000 }, () => {
  it("ends with the disk, the record and the server agreeing after changes on both sides", async () => {
    expect(await reconcile.pull()).toBe(true);
    expect(serverPaths()).toEqual(["Plans/b.md", "a.md"]);
    const planId = standin.state.foldersOf(vaultId).find((f) => f.path === "Plans")!.id;
    expect(standin.state.notesOf(vaultId).find((n) => n.relPath === "Plans/b.md")!.folderId).toBe(planId);

    // While the page was closed: a teammate added a note; here a note was added in a new folder
    // and a mapped note's file went away while it stays on the server.
    const teammate = standin.state.addNote({ vaultId, relPath: "c.md" });
    standin.docs.setText(teammate.docId, "# C from a teammate\n");
    const aId = registry.getMapping("a.md")!.docId;
    standin.docs.setText(aId, "# A as stored\n");
    mkdirSync(join(folder, "New"));
    writeFileSync(join(folder, "New/e.md"), "# E\n");
    rmSync(join(folder, "a.md"));

    reconcile = makeReconcile();
    expect(await reconcile.pull()).toBe(true);
    expect([read("c.md"), read("a.md")]).toEqual(["# C from a teammate\n", "# A as stored\n"]);
    expect(serverPaths()).toEqual(["New/e.md", "Plans/b.md", "a.md", "c.md"]);
    const r = record();
    const serverDocs = Object.fromEntries(standin.state.notesOf(vaultId).map((n) => [n.relPath, n.docId]));
    expect(r.docs).toEqual(serverDocs);
    expect(Object.fromEntries(Object.entries(r.baseline).map(([id, path]) => [path, id]))).toEqual(serverDocs);
    expect(Object.keys(r.folders).sort()).toEqual(["New", "Plans"]);
    // Authorship, learnt from the listing this pass read: the notes this user made, not the teammate's.
    expect([...registry.authoredIds()].sort()).toEqual([serverDocs["Plans/b.md"], serverDocs["a.md"]].sort());
  });

  it("calls the server only for its two listings when nothing changed", async () => {
    await reconcile.pull();
    const before = standin.requests.length;
    expect(await reconcile.pull()).toBe(false);
    expect(standin.requests.slice(before).map((q) => `${q.method} ${q.path}`)).toEqual([
      "GET /api/notes",
      "GET /api/folders",
    ]);
    expect(existsSync(join(folder, "New/e.md"))).toBe(true);
  });

  it("after the inbound step changed things, does not register again a note the server no longer lists", async () => {
    const b = standin.state.notesOf(vaultId).find((n) => n.relPath === "Plans/b.md")!;
    standin.state.notes.delete(b.docId);
    const seen: ReturnType<typeof inboundInputs>[] = [];
    expect(await pullWithInbound(async (tree, listings) => (seen.push(inboundInputs(tree, listings)), true))).toBe(
      true,
    );
    expect(seen[0].disk.notes.has("Plans/b.md")).toBe(true);
    expect(seen[0].server.notes.has(b.docId)).toBe(false);
    expect(serverPaths()).toEqual(["New/e.md", "a.md", "c.md"]);
    // Still mapped for the next inbound step to judge, so that no later pass takes its file for a new note.
    expect(registry.getMapping("Plans/b.md")?.docId).toBe(b.docId);
    await reconcile.pull();
    expect(serverPaths()).toEqual(["New/e.md", "a.md", "c.md"]);
    // Once its file has gone, the mapping goes.
    rmSync(join(folder, "Plans/b.md"));
    await reconcile.pull();
    expect(registry.getMapping("Plans/b.md")).toBeUndefined();
  });

  it("tells each pass's last edits (who and when), creation times and the colours teammates gave, by path here", async () => {
    const a = standin.state.notesOf(vaultId).find((n) => n.relPath === "a.md")! as StandinNote & {
      color: string | null;
      lastEditedAt: string;
      lastEditedBy: string | null;
      lastEditedByName: string | null;
      createdAt: string;
    };
    a.color = "blue";
    a.lastEditedAt = "2026-03-04T05:06:07.000Z";
    a.lastEditedBy = "u-ada";
    a.lastEditedByName = "Ada";
    const folderNew = standin.state.foldersOf(vaultId).find((f) => f.path === "New")! as { color?: string };
    folderNew.color = "red";
    await reconcile.pull();
    expect(told.colors).toEqual({ "a.md": "blue", New: "red" });
    expect(told.edited?.["a.md"]).toEqual({ userId: "u-ada", name: "Ada", at: Date.UTC(2026, 2, 4, 5, 6, 7) });
    expect(told.added?.["a.md"]).toBe(Date.parse(a.createdAt));
    expect(Object.keys(told.edited ?? {})).toEqual(expect.arrayContaining(["New/e.md", "a.md", "c.md"]));
  });

  it("refuses a tree whose folder was not read whole", () => {
    const partial = { name: "", path: "", children: [{ name: "P", path: "P", isDir: true, childrenLoaded: false }] };
    expect(() => passTree(partial, DEFAULT_FILE_TYPES)).toThrow(
      new PartialTreeError('[registry] partial tree at "P"; refusing to reconcile'),
    );
  });
});

describe("a script here at the path of a teammate's script", { timeout: 60_000 }, () => {
  it.each([
    {
      name: "with other text is set aside as a conflict copy",
      path: "run.sh",
      mine: "echo mine\n",
      theirs: "echo theirs\n",
    },
    {
      name: "differing only in line endings is the same script",
      path: "same.sh",
      mine: "echo a\r\necho b\r\n",
      theirs: "echo a\necho b\n",
    },
  ])("$name", async ({ path, mine, theirs }) => {
    const aside = mine.replace(/\r\n/g, "\n") !== theirs;
    writeFileSync(join(folder, path), mine);
    const teammate = standin.state.addNote({ vaultId, relPath: path });
    standin.docs.setText(teammate.docId, theirs);
    conflictCopies.length = 0;
    await reconcile.pull();
    expect(record().docs[path]).toBe(teammate.docId);
    if (!aside) {
      expect(conflictCopies).toEqual([]);
      expect(read(path)).toBe(mine);
      expect(serverPaths().filter((p) => p.startsWith("same"))).toEqual([path]);
      return;
    }
    expect(conflictCopies).toEqual([{ path, copy: expect.stringMatching(/^run \(conflict copy [\d -.]+\)\.sh$/) }]);
    const copy = conflictCopies[0].copy;
    expect([read(path), read(copy)]).toEqual([theirs, mine]);
    expect(serverPaths()).toContain(copy);
    expect(record().docs[copy]).toBeDefined();
    // The id kept for the copy until the server agreed it is let go.
    expect(registry.scriptIds.has(copy)).toBe(false);
  });
});

describe("moves made here that the server did not take", { timeout: 60_000 }, () => {
  const isPatch = ({ method }: { method: string }) => method === "PATCH";
  const onDisk = (path: string) => existsSync(join(folder, path));
  /** Moves a note while the server is down; the move is held as after a restart, due now. */
  async function holdMove(from: string, to: string) {
    const down = standin.faults.set("*", { status: 503, match: isPatch });
    try {
      expect(await registry.moveInApp(from, to, (f, t) => commands.renamePath(f, t, epoch))).toEqual({
        kind: "pending",
      });
    } finally {
      down();
    }
    registry.ownMovesFrom.clear();
    registry.ownMovesTo.clear();
    registry.movesToSend.get(pathKey(from))!.nextAt = 0;
  }
  const serverPathOf = (docId: string) => standin.state.notes.get(docId)?.relPath;

  it.each([
    { name: "still down: neither end registers again nor comes back", fault: { status: 503 }, lands: false },
    { name: "up again: the server takes it", fault: null, lands: true },
  ])("a held move, $name", async ({ fault, lands }) => {
    await reconcile.pull();
    const from = lands ? "a.md" : "c.md";
    const to = `New/${from}`;
    const docId = registry.getMapping(from)!.docId;
    const notes = standin.state.notesOf(vaultId).length;
    await holdMove(from, to);
    const stop = fault ? standin.faults.set("*", { ...fault, match: isPatch }) : () => {};
    try {
      await reconcile.pull();
    } finally {
      stop();
    }
    expect(standin.state.notesOf(vaultId)).toHaveLength(notes);
    expect([onDisk(from), onDisk(to)]).toEqual([false, true]);
    expect(serverPathOf(docId)).toBe(lands ? to : from);
    expect(registry.movesToSend.has(pathKey(from))).toBe(!lands);
    if (lands) expect(record().docs[to]).toBe(docId);
    registry.movesToSend.clear();
    // The move that never landed is undone, for the tests after.
    if (!lands) renameSync(join(folder, to), join(folder, from));
  });

  it("a held move the server refuses is put back on disk and told", async () => {
    const docId = registry.getMapping("New/e.md")!.docId;
    await holdMove("New/e.md", "e.md");
    const refuse = standin.faults.set("*", { status: 403, code: "move_lifts_block", match: isPatch });
    try {
      await reconcile.pull();
    } finally {
      refuse();
    }
    expect(refusedMoves).toEqual([
      { from: "New/e.md", to: "e.md", words: "it is under a block or lock you cannot lift", back: true },
    ]);
    expect([onDisk("New/e.md"), onDisk("e.md")]).toEqual([true, false]);
    expect(serverPathOf(docId)).toBe("New/e.md");
    expect(registry.movesToSend.size).toBe(0);
  });
  it("a note made again on disk is the sync's own write once, even when its change is seen before the write answers", async () => {
    const host = hostReconcileDeps(epoch);
    // The session sees the file's change while the write is still being answered.
    const seenAsOwn: boolean[] = [];
    const pass = makeReconcile({
      writeNoteIfMissing: async (path) => {
        const made = await host.writeNoteIfMissing(path);
        seenAsOwn.push(registry.consumeMaterialized(path) !== undefined);
        return made;
      },
    });
    const path = registry.mappedNotes().find((n) => onDisk(n.relPath))!.relPath;
    // No session runs here to take the marks of the passes before.
    registry.consumeMaterialized(path);
    rmSync(join(folder, path));
    await pass.pull();
    expect([onDisk(path), seenAsOwn]).toEqual([true, [true]]);
    // What is left names only the text the pass filled in, so it cannot swallow an edit of the person's own.
    expect(registry.consumeMaterialized(path) ?? []).toEqual([await sha256Hex(read(path))]);
    // Filled: an empty file found there later would be someone's clearing, not the pass's own.
    expect(registry.takePlaceholder(path)).toBe(false);
  });
  it("a note made again before its text is known stays the pass's own empty file until the text comes", async () => {
    const path = registry.mappedNotes().find((n) => onDisk(n.relPath))!.relPath;
    const docId = registry.getMapping(path)!.docId;
    const kept = standin.docs.text(docId);
    standin.docs.setText(docId, "");
    registry.consumeMaterialized(path);
    rmSync(join(folder, path));
    const pass = makeReconcile();
    await pass.pull();
    expect(read(path)).toBe("");
    expect(registry.takePlaceholder(path)).toBe(true);
    // Taken once: the note's bridge, finding the file empty after its document came, has it filled.
    expect(registry.takePlaceholder(path)).toBe(false);
    expect(await pass.fillMadeEmpty(path)).toBe(false);
    standin.docs.setText(docId, kept);
    expect(await pass.fillMadeEmpty(path)).toBe(true);
    expect(read(path)).toBe(kept);
    // Someone's text is never written over.
    writeFileSync(join(folder, path), "theirs\n");
    expect(await pass.fillMadeEmpty(path)).toBe(true);
    expect(read(path)).toBe("theirs\n");
    writeFileSync(join(folder, path), kept);
    registry.consumeMaterialized(path);
  });
  it("a note someone writes right after the pass made it again keeps their text", async () => {
    const host = hostReconcileDeps(epoch);
    const path = registry.mappedNotes().find((n) => onDisk(n.relPath))!.relPath;
    standin.docs.setText(registry.getMapping(path)!.docId, "as stored\n");
    const pass = makeReconcile({
      writeNoteIfMissing: async (p) => {
        const made = await host.writeNoteIfMissing(p);
        if (p === path) writeFileSync(join(folder, p), "typed at once\n");
        return made;
      },
    });
    registry.consumeMaterialized(path);
    rmSync(join(folder, path));
    await pass.pull();
    expect(read(path)).toBe("typed at once\n");
    // No mark is left that the person's text would pass for.
    expect(registry.consumeMaterialized(path)).toBeUndefined();
  });
  it("a note removed on disk whose removal waits for the delete drain is not made again", async () => {
    const [gone, other] = registry
      .mappedNotes()
      .filter((n) => onDisk(n.relPath))
      .map((n) => n.relPath);
    const pass = makeReconcile({ isRemovalQueued: (p) => p === gone });
    for (const path of [gone, other]) {
      registry.consumeMaterialized(path);
      rmSync(join(folder, path));
    }
    await pass.pull();
    expect([onDisk(gone), onDisk(other)]).toEqual([false, true]);
  });
  it("a note removed on disk since a pass saw it is left to the delete drain for 10 s", async () => {
    await reconcile.pull();
    const [gone, before] = registry
      .mappedNotes()
      .filter((n) => onDisk(n.relPath))
      .map((n) => n.relPath);
    const docId = registry.getMapping(gone)!.docId;
    for (const path of [gone, before]) registry.consumeMaterialized(path);
    // Removed before the next pass reads the tree, and while its inbound step runs on the tree it read.
    rmSync(join(folder, before));
    await pullWithInbound(async () => (rmSync(join(folder, gone)), true));
    expect([onDisk(gone), onDisk(before)]).toEqual([false, false]);
    // Still mapped, for the delete drain to carry the removal to the server.
    expect(registry.getMapping(gone)?.docId).toBe(docId);
    // No report came: a pass 10 s after they were found gone makes them again.
    await reconcile.pull();
    expect([onDisk(gone), onDisk(before)]).toEqual([false, false]);
    await indexForgot(gone, before);
    ahead += 10_000;
    await reconcile.pull();
    expect([onDisk(gone), onDisk(before)]).toEqual([true, true]);
  });
  it("a new file removed after the pass read the tree is not registered, nor made again", async () => {
    await reconcile.pull();
    writeFileSync(join(folder, "brief.md"), "# Brief\n");
    // Removed while the inbound step runs on the tree read first, which it leaves as it was.
    await pullWithInbound(async () => (rmSync(join(folder, "brief.md")), false));
    expect([onDisk("brief.md"), registry.getMapping("brief.md"), serverPaths().includes("brief.md")]).toEqual([
      false,
      undefined,
      false,
    ]);
  });

  it("a note the pass made again, renamed on disk before the next pass hears of it, is neither registered anew nor made again by it", async () => {
    // The second pass sees every note on disk under its mapping.
    await reconcile.pull();
    await reconcile.pull();
    const path = registry.mappedNotes().find((n) => onDisk(n.relPath))!.relPath;
    const docId = registry.getMapping(path)!.docId;
    registry.consumeMaterialized(path);
    rmSync(join(folder, path));
    // Left to the delete drain, then made again as no report came.
    await reconcile.pull();
    await indexForgot(path);
    ahead += 10_000;
    await reconcile.pull();
    expect(onDisk(path)).toBe(true);
    renameSync(join(folder, path), join(folder, "renamed.md"));
    writeFileSync(join(folder, "later.md"), "# Later\n");
    await reconcile.pull();
    expect([onDisk(path), registry.getMapping("renamed.md"), registry.getMapping("later.md")]).toEqual([
      false,
      undefined,
      undefined,
    ]);
    expect(serverPaths().filter((p) => p === "renamed.md" || p === "later.md")).toEqual([]);
    // Put back before the pass after, which registers the file that is new indeed.
    renameSync(join(folder, "renamed.md"), join(folder, path));
    await reconcile.pull();
    expect(registry.getMapping(path)?.docId).toBe(docId);
    expect(registry.getMapping("later.md")).toBeDefined();
    expect(serverPaths().includes("later.md")).toBe(true);
  });
  it("a teammate's note whose text wrote its file while the pass made it, renamed before the next pass hears of it, is not made again at its old name until the wait ends", async () => {
    await reconcile.pull();
    const { docId } = standin.state.addNote({ vaultId, relPath: "fresh.md" });
    standin.docs.setText(docId, "# Fresh\n");
    const host = hostReconcileDeps(epoch);
    // The note's text comes as the pass maps it and is written at its path first.
    const pass = makeReconcile({
      writeNoteIfMissing: async (path) => {
        if (path === "fresh.md") writeFileSync(join(folder, path), "# Fresh\n");
        return host.writeNoteIfMissing(path);
      },
    });
    await pass.pull();
    expect(read("fresh.md")).toBe("# Fresh\n");
    renameSync(join(folder, "fresh.md"), join(folder, "moved.md"));
    await pass.pull();
    expect([onDisk("fresh.md"), registry.getMapping("fresh.md")?.docId, registry.getMapping("moved.md")]).toEqual([
      false,
      docId,
      undefined,
    ]);
    // No report came and the file is gone for good: once the wait ends the note is made again.
    rmSync(join(folder, "moved.md"));
    await indexForgot("fresh.md", "moved.md");
    ahead += 10_000;
    await pass.pull();
    expect(read("fresh.md")).toBe("# Fresh\n");
  });
  it("a new file held back while a note the pass saw is gone registers once the wait ends, with nothing else changed", async () => {
    const clock = new ManualClock();
    clock.time = Date.now();
    const asked: Promise<boolean>[] = [];
    const pass: ChannelReconcile = makeReconcile({
      now: clock.now,
      passAfter: (ms) => void clock.setTimeout(() => asked.push(pass.pull()), ms),
    });
    // The second pass sees every note on disk under its mapping.
    await pass.pull();
    await pass.pull();
    const path = registry.mappedNotes().find((n) => onDisk(n.relPath))!.relPath;
    registry.consumeMaterialized(path);
    rmSync(join(folder, path));
    writeFileSync(join(folder, "waited.md"), "# Waited\n");
    await pass.pull();
    expect(registry.getMapping("waited.md")).toBeUndefined();
    clock.advance(5_000);
    expect(asked).toEqual([]);
    await indexForgot(path);
    clock.advance(5_000);
    expect(asked).toHaveLength(1);
    await asked[0];
    expect(registry.getMapping("waited.md")).toBeDefined();
    expect(serverPaths().includes("waited.md")).toBe(true);
    expect(clock.pending()).toEqual([]);
  });

  it("new notes still register under their local index ids when the server fails registrations twice with 503", async () => {
    await reconcile.pull();
    writeFileSync(join(folder, "retry one.md"), "# Retry one\n");
    writeFileSync(join(folder, "retry two.md"), "# Retry two\n");
    const local = async (path: string) =>
      ((await commands.getNoteMeta(path, epoch)) as { id: string } | null)?.id ?? null;
    // The host indexes a new file from its watcher batch.
    for (let i = 0; i < 50 && (!(await local("retry one.md")) || !(await local("retry two.md"))); i += 1)
      await new Promise((resolve) => setTimeout(resolve, 100));
    const ids = [await local("retry one.md"), await local("retry two.md")];
    expect(ids.every((id) => typeof id === "string")).toBe(true);
    const lift = standin.faults.set("POST /api/notes", { status: 503, times: 2, message: "busy" });
    const lines: string[] = [];
    const info = console.info;
    console.info = (line: string) => void lines.push(String(line));
    try {
      await reconcile.pull();
    } finally {
      console.info = info;
      lift();
    }
    expect([registry.getMapping("retry one.md")?.docId, registry.getMapping("retry two.md")?.docId]).toEqual(ids);
    expect(serverPaths()).toEqual(expect.arrayContaining(["retry one.md", "retry two.md"]));
    // One line for each, naming how its id was chosen, and none from the on-demand path.
    const named = lines.filter((l) => l.startsWith("[registry] registered retry"));
    expect(named.sort()).toEqual([
      `[registry] registered retry one.md as ${ids[0]} (adopted the local id) from disk`,
      `[registry] registered retry two.md as ${ids[1]} (adopted the local id) from disk`,
    ]);
  });

  it("once the server refused a registration for storage, new notes are not sent and each says so", async () => {
    await reconcile.pull();
    writeFileSync(join(folder, "full one.md"), "# Full one\n");
    const lift = standin.faults.set("POST /api/notes", {
      status: 409,
      code: "plan_storage_limit",
      message: "This workspace has used its storage",
    });
    const posts = () => standin.requests.filter((r) => r.method === "POST" && r.path === "/api/notes").length;
    try {
      await reconcile.pull();
      const refused = registry.failures().find((f) => f.path === "full one.md");
      expect([refused?.code, refused?.reason]).toEqual([
        "plan_storage_limit",
        "409: This workspace has used its storage",
      ]);
      writeFileSync(join(folder, "full two.md"), "# Full two\n");
      const before = posts();
      await reconcile.pull();
      expect(posts()).toBe(before);
    } finally {
      lift();
    }
    const notSent = registry.failures().filter((f) => f.path.startsWith("full ") && f.reason.startsWith("not sent"));
    expect(notSent.map((f) => [f.path, f.code, f.reason]).sort()).toEqual([
      ["full one.md", "plan_storage_limit", "not sent: this workspace's storage is used up"],
      ["full two.md", "plan_storage_limit", "not sent: this workspace's storage is used up"],
    ]);
    expect(serverPaths().some((p) => p.startsWith("full "))).toBe(false);
  });

  it.each([
    ["a 409 without a code", { body: { error: "refused" } }, "doc_id_conflict", true],
    ["path_folder_mismatch", { code: "path_folder_mismatch" }, "path_folder_mismatch", false],
  ])("a registration refused with %s is recorded with its code", async (_, body, code, folderKept) => {
    // The storage refusal of the test before holds until a channel's start clears it.
    registry.storageFull = false;
    await reconcile.pull();
    expect(registry.getFolderId("Plans")).toBeDefined();
    const path = `Plans/refused ${code}.md`;
    writeFileSync(join(folder, path), "# Refused\n");
    const lift = standin.faults.set("POST /api/notes", { status: 409, message: "refused", ...body, times: 1 });
    try {
      await reconcile.pull();
    } finally {
      lift();
    }
    const failure = registry.failures().find((f) => f.path === path);
    expect([failure?.kind, failure?.code]).toEqual(["note", code]);
    // The server keeps that folder under another id: its mapping is dropped, to be learned again.
    expect(registry.getFolderId("Plans") !== undefined).toBe(folderKept);
    await reconcile.pull();
    expect(registry.getFolderId("Plans")).toBeDefined();
  });
});

describe("a note renamed here while a pass runs", { timeout: 60_000 }, () => {
  const rename = (from: string, to: string) => registry.moveInApp(from, to, (f, t) => commands.renamePath(f, t, epoch));

  it("stays mapped at its new name, where the pass's reads from before the rename mapped it back at the old one", async () => {
    writeFileSync(join(folder, "named late.md"), "# Named late\n");
    await reconcile.pull();
    const docId = registry.getMapping("named late.md")!.docId;
    // Renamed on disk and on the server once the pass has read both.
    await pullWithInbound(
      async () => (expect(await rename("named late.md", "named.md")).toEqual({ kind: "moved" }), false),
    );
    expect([registry.getMapping("named.md")?.docId, registry.getMapping("named late.md")]).toEqual([docId, undefined]);
    expect(record().docs["named.md"]).toBe(docId);
    expect(standin.state.notes.get(docId)?.relPath).toBe("named.md");
  });

  it("stays mapped at its new name when the server takes the rename while the pass registers another note", async () => {
    writeFileSync(join(folder, "draft.md"), "# Draft\n");
    await reconcile.pull();
    const docId = registry.getMapping("draft.md")!.docId;
    // The pass has mapped the notes and waits for the server to register a new one.
    writeFileSync(join(folder, "other.md"), "# Other\n");
    let registering = () => {};
    const asked = new Promise<void>((done) => (registering = done));
    const hold = standin.faults.set("POST /api/notes", {
      delayMs: 1_500,
      match: ({ body }) => (body as { relPath?: string } | null)?.relPath === "other.md" && (registering(), true),
    });
    try {
      const pass = reconcile.pull();
      await asked;
      expect(await rename("draft.md", "final draft.md")).toEqual({ kind: "moved" });
      await pass;
    } finally {
      hold();
    }
    expect(registry.getMapping("final draft.md")?.docId).toBe(docId);
    expect(record().docs["final draft.md"]).toBe(docId);
  });
});

describe("a note registered on demand while a pass runs", { timeout: 60_000 }, () => {
  it("stays mapped, though the pass's tree and listings were read before it was", async () => {
    await reconcile.pull();
    let docId: string | undefined;
    // Made and registered as its editor opens, once the pass has read the tree and the listings.
    await pullWithInbound(async () => {
      writeFileSync(join(folder, "opened now.md"), "typed");
      docId = (await registry.registerNote("opened now.md", "opened now", undefined, { madeHere: true }))?.docId;
      return false;
    });
    expect(docId).toBeDefined();
    expect(registry.getMapping("opened now.md")?.docId).toBe(docId);
    expect(read("opened now.md")).toBe("typed");
    await reconcile.pull();
    expect(registry.getMapping("opened now.md")?.docId).toBe(docId);
    expect(record().docs["opened now.md"]).toBe(docId);
  });
});

describe("a note deleted here whose file is still on disk", { timeout: 60_000 }, () => {
  /** The file's id in the host's index, once the host has indexed it. */
  async function indexId(path: string): Promise<string> {
    for (const end = Date.now() + 10_000; ;) {
      const id = ((await commands.getNoteMeta(path, epoch)) as { id?: string } | null)?.id;
      if (id) return id;
      if (Date.now() > end) throw new Error(`the host's index has no id for ${path}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  it("is not registered again before its delete's window has passed, then as a new note; a note made at such a path registers at once", async () => {
    const texts: Record<string, string> = { "leaving.md": "# Leaving\n", "made again.md": "# Made again\n" };
    const paths = Object.keys(texts);
    for (const path of paths) writeFileSync(join(folder, path), texts[path]);
    const localIds = await Promise.all(paths.map(indexId));
    await reconcile.pull();
    const ids = paths.map((path) => registry.getMapping(path)?.docId);
    expect(ids).toEqual(localIds);
    // No upload runs here: the server's text is what each delete expects.
    for (const [i, path] of paths.entries()) {
      const copy = new Map([[path, await sha256Hex(standin.docs.text(ids[i]!))]]);
      expect(await registry.deleteInApp(path, copy)).toEqual({ kept: [], deleted: [path] });
    }
    // "made again.md" goes on disk, as the tree deletes it, and the person makes a new note there;
    // the tree's delete of "leaving.md" is still to come.
    await commands.deletePath("made again.md", epoch);
    expect(await commands.createNote("", "made again.md", epoch)).toBe("made again.md");
    expect(await indexId("made again.md")).not.toBe(ids[1]);
    const asked: number[] = [];
    const pass = makeReconcile({ passAfter: (ms) => void asked.push(ms) });

    await pass.pull();
    expect(registry.getMapping("leaving.md")).toBeUndefined();
    expect(serverPaths()).not.toContain("leaving.md");
    expect(registry.getMapping("made again.md")?.docId).toEqual(expect.any(String));
    expect(registry.getMapping("made again.md")?.docId).not.toBe(ids[1]);
    // The file left is judged again once the delete's window has passed.
    expect(asked).toEqual([expect.any(Number)]);
    expect(asked[0]).toBeGreaterThan(60_000);
    expect(asked[0]).toBeLessThanOrEqual(120_000);

    // Its delete on disk failed: the file stays, and once the window has passed it is a note of its own.
    registryAhead = asked[0] + 1;
    try {
      await pass.pull();
    } finally {
      registryAhead = 0;
    }
    expect(registry.getMapping("leaving.md")?.docId).toEqual(expect.any(String));
    expect(registry.getMapping("leaving.md")?.docId).not.toBe(ids[0]);
    expect(serverPaths()).toContain("leaving.md");
  });
});

// @vitest-environment node
// The channel registry against a stand-in sync server and a channel folder on a real
// `tavlen --serve`: registration, moves and deletes, each looked at on disk and on the server.
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startStandin, type Standin } from "../../../tests/standin/server.mjs";
import * as commands from "../native/commands";
import { stopServed, type ServedHost } from "../native/testing/hostForTests";
import { ServerClient } from "../server/serverClient";
import { deleteItems } from "./channelPlaces";
import { ChannelRegistry, type RegistryHost } from "./channelRegistry";
import { servedChannel } from "./testing/syncTestSupport";

let server: ServedHost;
let folder: string;
let epoch: number;
let standin: Standin;
let token: string;
let orgId: string;
let vaultId: string;
let otherVaultId: string;
let registry: ChannelRegistry;
let userId: string;

beforeAll(async () => {
  ({ server, folder, epoch } = await servedChannel("Registry"));
  standin = await startStandin();
  const user = standin.state.addUser({ email: "ada@example.test", name: "Ada" });
  userId = user.id;
  orgId = standin.state.addOrg({ name: "Team", ownerId: user.id }).id;
  otherVaultId = standin.state.addVault({ organizationId: orgId, name: "Other" }).id;
  token = standin.signIn(user.email);
});

afterAll(async () => {
  await standin?.stop();
  await stopServed(server);
});

/** A registry of this test's channel over the served folder, `host` in place of the plain parts. */
function channelRegistry(host: Partial<RegistryHost> = {}): ChannelRegistry {
  const made = new ChannelRegistry(
    {
      readConfig: () => commands.getVaultConfig(epoch),
      writeConfig: (text) => commands.setVaultConfig(text, epoch),
      movePath: (from, to) => commands.renamePath(from, to, epoch),
      rebindNoteId: async () => true,
      current: () => true,
      signedInUserId: () => userId,
      ...host,
    },
    new ServerClient({ baseUrl: standin.url, token }),
  );
  made.adoptChannel(orgId, vaultId);
  return made;
}

beforeEach(() => {
  vaultId = standin.state.addVault({ organizationId: orgId, name: `Notes ${Math.random()}` }).id;
  registry = channelRegistry();
});

afterEach(async () => {
  standin.faults.clear();
  await registry.flushCheckpoint();
});

const onDisk = (path: string) => existsSync(join(folder, path));
const write = (path: string, text = "# note\n") => {
  mkdirSync(join(folder, path, ".."), { recursive: true });
  writeFileSync(join(folder, path), text);
};
const serverNote = (docId: string) => standin.state.notes.get(docId);
const serverFolderAt = (path: string) => standin.state.foldersOf(vaultId).find((f) => f.path === path);
const isPatch = ({ method }: { method: string }) => method === "PATCH";
const moveOnDisk = (from: string, to: string) => commands.renamePath(from, to, epoch);
/** A note registered through the registry (with its folders), written on disk. */
async function registered(path: string): Promise<string> {
  write(path);
  const parent = path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "";
  const chain = await registry.folderChainFor(parent);
  expect(chain).not.toHaveProperty("error");
  const mapping = await registry.registerNote(path, null);
  return mapping!.docId;
}

describe("registering notes", { timeout: 60_000 }, () => {
  it("registers a note under its folder chain and keeps it in the channel's record", async () => {
    const docId = await registered("Plans/2026/roadmap.md");
    expect(serverNote(docId)).toMatchObject({
      relPath: "Plans/2026/roadmap.md",
      folderId: serverFolderAt("Plans/2026")!.id,
    });
    expect(serverFolderAt("Plans")).toBeTruthy();
    expect(registry.getMappingCi("plans/2026/ROADMAP.md")).toEqual({ vaultId, docId });
    await registry.flushCheckpoint();
    const record = JSON.parse(readFileSync(join(folder, ".context/config.json"), "utf8"));
    expect(record).toMatchObject({ organizationId: orgId, serverVaultId: vaultId, accountUserId: userId });
    expect(record.docs["Plans/2026/roadmap.md"]).toBe(docId);
    expect(record.folders["Plans/2026"]).toBe(serverFolderAt("Plans/2026")!.id);
  });

  it("writes its record over the host's own keys without losing them", async () => {
    writeFileSync(
      join(folder, ".context/config.json"),
      JSON.stringify({ keptOnThisComputer: true, docs: { "x.md": "old" } }),
    );
    registry.markPushed("doc-pushed");
    await registry.configWritesSettled();
    const record = JSON.parse(readFileSync(join(folder, ".context/config.json"), "utf8"));
    expect(record).toMatchObject({ keptOnThisComputer: true, docs: {}, pushed: ["doc-pushed"] });
  });

  it("keeps the brought-in mark of its own channel in its record, and never another channel's", async () => {
    const broughtIn = () => JSON.parse(readFileSync(join(folder, ".context/config.json"), "utf8")).broughtIn;
    await registry.markBroughtIn(vaultId);
    await registry.markBroughtIn(otherVaultId);
    expect(broughtIn()).toBe(vaultId);
    registry.markPushed("doc-later");
    await registry.configWritesSettled();
    expect(broughtIn()).toBe(vaultId);
  });

  it.each([
    {
      name: "a note already registered at another path (the alias case)",
      setUp: () => standin.state.addNote({ vaultId, relPath: "Old/alias.md", docId: "doc-alias" }).docId,
      path: "New/alias.md",
      reason: "already registered at Old/alias.md; left on disk, not synced",
      code: undefined,
      docId: "doc-alias",
    },
    {
      name: "an id another channel holds",
      setUp: () => standin.state.addNote({ vaultId: otherVaultId, relPath: "x.md", docId: "doc-elsewhere" }).docId,
      path: "taken-id.md",
      reason: "409: That note id is taken",
      code: "doc_id_conflict",
      docId: "doc-elsewhere",
    },
    {
      name: "a path another note holds",
      setUp: () => (standin.state.addNote({ vaultId, relPath: "clash.md" }), "doc-fresh"),
      path: "clash.md",
      reason: "409: A note already has that path",
      code: "path_taken",
      docId: "doc-fresh",
    },
  ])("leaves $name unmapped and records why", async ({ setUp, path, reason, code, docId }) => {
    const localId = setUp();
    write(path);
    const before = standin.state.notesOf(vaultId).length;
    expect(await registry.registerNote(path, null, localId)).toBeNull();
    expect(registry.getMapping(path)).toBeUndefined();
    expect(registry.failures()).toEqual([{ kind: "note", path, docId, reason, code }]);
    expect(standin.state.notesOf(vaultId)).toHaveLength(before);
    expect(onDisk(path)).toBe(true);
  });

  it("offers a script note an id kept in the record first", async () => {
    registry.fileTypes = {
      version: 1,
      entries: [{ match: "sh", by: "extension", kind: "text", group: "scripts", executable: true }],
    };
    write("run.sh", "echo hi\n");
    const mapping = await registry.registerNote("run.sh", null);
    const record = JSON.parse(readFileSync(join(folder, ".context/config.json"), "utf8"));
    expect(record.scriptIds["run.sh"]).toBe(mapping!.docId);
    expect(serverNote(mapping!.docId)!.relPath).toBe("run.sh");
  });

  it("answers the mapping of a note registered by another client under another case", async () => {
    standin.state.addNote({ vaultId, relPath: "notes/A.md", docId: "doc-case" });
    registry.setMapping("notes/A.md", { vaultId, docId: "doc-case" });
    expect(await registry.registerNote("Notes/a.md", null)).toEqual({ vaultId, docId: "doc-case" });
  });

  it("registers a note the page just made at once, while a file new on disk waits to be told it is no renamed note", async () => {
    let judge = () => {};
    const judged = new Promise<void>((resolve) => (judge = resolve));
    const asked: string[] = [];
    const waiting = channelRegistry({ renameMatchJudged: (path) => (asked.push(path), judged) });
    write("Made here.md", "");
    write("Moved here.md", "moved here\n");
    const own = waiting.registerNote("Made here.md", null, undefined, { madeHere: true });
    const outside = waiting.registerNote("Moved here.md", null);
    expect(asked).toEqual(["Moved here.md"]);
    const docId = (await own)!.docId;
    expect(serverNote(docId)?.relPath).toBe("Made here.md");
    expect(standin.state.notesOf(vaultId).map((n) => n.relPath)).toEqual(["Made here.md"]);
    judge();
    expect(serverNote((await outside)!.docId)?.relPath).toBe("Moved here.md");
    await waiting.flushCheckpoint();
  });
});

describe("moves made in the program", { timeout: 60_000 }, () => {
  it("moves a folder on disk and on the server, the notes under it along", async () => {
    const docId = await registered("Drafts/idea.md");
    mkdirSync(join(folder, "Archive"), { recursive: true });
    expect(await registry.moveInApp("Drafts", "Archive/Drafts", moveOnDisk)).toEqual({ kind: "moved" });
    expect(onDisk("Archive/Drafts/idea.md") && !onDisk("Drafts")).toBe(true);
    expect(serverNote(docId)!.relPath).toBe("Archive/Drafts/idea.md");
    expect(serverFolderAt("Archive/Drafts")).toBeTruthy();
    expect(registry.pathForDocId(docId)).toBe("Archive/Drafts/idea.md");
  });

  it.each([
    {
      name: "a target the server has taken",
      fault: () => standin.state.addNote({ vaultId, relPath: "moved.md" }),
      words: "something with that name is already there",
    },
    {
      name: "a teammate's change of the folder",
      fault: () => standin.faults.set("*", { status: 409, code: "folder_changed", match: isPatch }),
      words: "a teammate changed that folder a moment ago",
    },
  ])("puts a note back on disk when the server refuses $name", async ({ fault, words }) => {
    const docId = await registered("stay.md");
    fault();
    expect(await registry.moveInApp("stay.md", "moved.md", moveOnDisk)).toEqual({ kind: "refused", words, back: true });
    expect(onDisk("stay.md") && !onDisk("moved.md")).toBe(true);
    expect(serverNote(docId)!.relPath).toBe("stay.md");
    expect(registry.pathForDocId(docId)).toBe("stay.md");
  });

  it("holds a move the server could not take and sends it again no earlier than 10 s", async () => {
    const docId = await registered("later.md");
    standin.faults.set("*", { status: 503, match: isPatch });
    const before = Date.now();
    expect(await registry.moveInApp("later.md", "later-moved.md", moveOnDisk)).toEqual({ kind: "pending" });
    expect(onDisk("later-moved.md")).toBe(true);
    expect(serverNote(docId)!.relPath).toBe("later.md");
    const held = registry.movesToSend.get("later.md")!;
    expect(held).toMatchObject({ from: "later.md", to: "later-moved.md", attempts: 1, stuck: false });
    expect(held.nextAt! - before).toBeGreaterThanOrEqual(10_000);
  });
});

describe("held moves sent again", { timeout: 60_000 }, () => {
  const listings = () => ({
    notes: standin.state.notesOf(vaultId),
    folders: standin.state.foldersOf(vaultId),
    tombstones: [] as string[],
  });
  const held = async (from: string, to: string) => {
    const docId = await registered(from);
    const stop = standin.faults.set("*", { status: 503, match: isPatch });
    expect(await registry.moveInApp(from, to, moveOnDisk)).toEqual({ kind: "pending" });
    stop();
    registry.movesToSend.get(from)!.nextAt = 0;
    return docId;
  };

  it("sends a held move once the server is back, and drops one a teammate moved first", async () => {
    const sent = await held("again.md", "again-moved.md");
    const overtaken = await held("raced.md", "raced-mine.md");
    standin.state.notes.get(overtaken)!.relPath = "raced-theirs.md";
    const told = await registry.sendHeldMoves(listings(), async (p) => onDisk(p), moveOnDisk);
    expect(told).toEqual([{ from: "raced.md", to: "raced-mine.md", words: "a teammate moved it first", back: false }]);
    expect(serverNote(sent)!.relPath).toBe("again-moved.md");
    expect(registry.pathForDocId(sent)).toBe("again-moved.md");
    expect(registry.movesToSend.size).toBe(0);
  });

  it.each([{ serverBack: true }, { serverBack: false }])(
    "sends a note renamed again while its first rename is held as the same note, at its last name (server back: $serverBack)",
    async ({ serverBack }) => {
      const tag = serverBack ? "b" : "a";
      const docId = await held(`one-${tag}.md`, `two-${tag}.md`);
      const stop = serverBack ? () => {} : standin.faults.set("*", { status: 503, match: isPatch });
      const again = await registry.moveInApp(`two-${tag}.md`, `three-${tag}.md`, moveOnDisk);
      expect(again).toEqual({ kind: serverBack ? "moved" : "pending" });
      expect(registry.noteAt(`three-${tag}.md`)?.docId).toBe(docId);
      stop();
      for (const move of registry.movesToSend.values()) move.nextAt = 0;
      expect(await registry.sendHeldMoves(listings(), async (p) => onDisk(p), moveOnDisk)).toEqual([]);
      expect(onDisk(`three-${tag}.md`)).toBe(true);
      expect(serverNote(docId)!.relPath).toBe(`three-${tag}.md`);
      expect(registry.pathForDocId(docId)).toBe(`three-${tag}.md`);
      expect(registry.movesToSend.size).toBe(0);
    },
  );

  it.each([{ localId: false }, { localId: true }])(
    "registers a note opened at its new name while its rename is held as the same note (local id: $localId)",
    async ({ localId }) => {
      const tag = localId ? "b" : "a";
      const docId = await held(`open-${tag}.md`, `opened-${tag}.md`);
      const opened = await registry.registerNote(`opened-${tag}.md`, "opened", localId ? docId : undefined);
      expect(opened?.docId).toBe(docId);
      expect(registry.failures().map((f) => f.path)).not.toContain(`opened-${tag}.md`);
      expect(await registry.sendHeldMoves(listings(), async (p) => onDisk(p), moveOnDisk)).toEqual([]);
      expect(standin.state.notesOf(vaultId).map((n) => [n.relPath, n.docId])).toEqual([[`opened-${tag}.md`, docId]]);
    },
  );

  it("registers a file made at a held rename's old name as a note of its own, once the rename is sent", async () => {
    const docId = await held("left.md", "went.md");
    write("left.md", "# a new note\n");
    expect(await registry.registerNote("left.md", "left")).toBeNull();
    expect(await registry.sendHeldMoves(listings(), async (p) => onDisk(p), moveOnDisk)).toEqual([]);
    const own = await registry.registerNote("left.md", "left");
    expect(own?.docId).not.toBe(docId);
    expect(serverNote(docId)!.relPath).toBe("went.md");
    expect(serverNote(own!.docId)!.relPath).toBe("left.md");
  });

  it("sends a note moved out of a folder whose move is held from under the folder's old path", async () => {
    const inside = await registered("Box/inside.md");
    const stays = await registered("Box/stays.md");
    const stop = standin.faults.set("*", { status: 503, match: isPatch });
    expect(await registry.moveInApp("Box", "Crate", moveOnDisk)).toEqual({ kind: "pending" });
    expect(await registry.moveInApp("Crate/inside.md", "inside.md", moveOnDisk)).toEqual({ kind: "pending" });
    expect(registry.noteAt("inside.md")?.docId).toBe(inside);
    expect(registry.noteAt("Crate/stays.md")?.docId).toBe(stays);
    stop();
    for (const move of registry.movesToSend.values()) move.nextAt = 0;
    expect(await registry.sendHeldMoves(listings(), async (p) => onDisk(p), moveOnDisk)).toEqual([]);
    expect([serverNote(inside)!.relPath, serverNote(stays)!.relPath]).toEqual(["inside.md", "Crate/stays.md"]);
    expect(onDisk("inside.md") && onDisk("Crate/stays.md")).toBe(true);
    expect(registry.movesToSend.size).toBe(0);
  });

  it("puts a held move back on disk when the server now refuses it", async () => {
    const docId = await held("back.md", "back-moved.md");
    standin.state.addNote({ vaultId, relPath: "back-moved.md" });
    const told = await registry.sendHeldMoves(listings(), async (p) => onDisk(p), moveOnDisk);
    expect(told).toEqual([
      { from: "back.md", to: "back-moved.md", words: "something with that name is already there", back: true },
    ]);
    expect(onDisk("back.md") && !onDisk("back-moved.md")).toBe(true);
    expect(serverNote(docId)!.relPath).toBe("back.md");
  });
});

describe("deletes made in the program", { timeout: 60_000 }, () => {
  it("deletes a folder and the note in it deepest first, on the server and then on disk", async () => {
    const docId = await registered("Old/b.md");
    const order: string[] = [];
    const answer = await deleteItems(["Old", "Old/b.md"], {
      unregister: (p) => (order.push(p), registry.deletePath(p)),
      deleteDisk: (p, e) => commands.deletePath(p, e),
      epoch,
    });
    expect(answer).toEqual({ deleted: ["Old/b.md", "Old"], failed: [] });
    expect(order).toEqual(["Old/b.md", "Old"]);
    expect(serverNote(docId)).toBeUndefined();
    expect(serverFolderAt("Old")).toBeUndefined();
    expect(onDisk("Old")).toBe(false);
    expect(registry.isOwnDelete("Old/anything.md")).toBe(true);
  });

  it("keeps a folder on disk and mapped when the server holds more than this computer knows", async () => {
    await registered("Shared/mine.md");
    const theirs = standin.state.addNote({ vaultId, relPath: "Shared/theirs.md" }).docId;
    const answer = await deleteItems(["Shared"], {
      unregister: (p) => registry.deletePath(p),
      deleteDisk: (p, e) => commands.deletePath(p, e),
      epoch,
    });
    expect(answer.failed).toEqual([{ path: "Shared", reason: "The folder holds more than you know of" }]);
    expect(onDisk("Shared/mine.md")).toBe(true);
    expect(serverNote(theirs)).toBeTruthy();
    expect(registry.getFolderId("Shared")).toBe(serverFolderAt("Shared")!.id);
  });

  it("waits for a note still being registered before deleting it expecting the server's text", async () => {
    write("new.md", "# new\n");
    standin.faults.set("POST /api/notes", { delayMs: 300, times: 1 });
    const registering = registry.registerNote("new.md", null);
    // Its text is not sent here (no note session): the server holds it empty.
    const revisions = new Map([["new.md", createHash("sha256").update("").digest("hex")]]);
    const answer = await registry.deleteInApp("new.md", revisions);
    const docId = (await registering)!.docId;
    expect(answer).toEqual({ kept: [], deleted: ["new.md"] });
    expect(serverNote(docId)).toBeUndefined();
  });

  it("sends a note renamed in the program while it is still being registered to its new name once registered", async () => {
    write("Untitled.md", "");
    standin.faults.set("POST /api/notes", { delayMs: 300, times: 1 });
    const registering = registry.registerNote("Untitled.md", null);
    expect(await registry.moveInApp("Untitled.md", "Fresh.md", moveOnDisk)).toEqual({ kind: "moved" });
    const docId = (await registering)!.docId;
    expect(onDisk("Fresh.md") && !onDisk("Untitled.md")).toBe(true);
    expect(serverNote(docId)?.relPath).toBe("Fresh.md");
    expect(registry.getMapping("Fresh.md")?.docId).toBe(docId);
    expect(registry.getMapping("Untitled.md")).toBeUndefined();
  });

  it("treats a note the server no longer has as deleted", async () => {
    const docId = await registered("gone.md");
    standin.state.notes.delete(docId);
    await registry.deletePath("gone.md");
    expect(registry.getMapping("gone.md")).toBeUndefined();
  });
});

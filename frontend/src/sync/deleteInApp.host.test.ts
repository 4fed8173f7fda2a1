// @vitest-environment node
// Notes and folders deleted in the program (the file tree's delete) on a live channel, on a real
// `tavlen --serve` running a session of the real parts against one stand-in: each note's delete
// expects the text its trash copy holds, so a note a teammate changed on the server, the change
// not yet here, is kept for everyone, and a folder holding one stays with it; a copy that differs
// from the server only by this computer's own unsent edit still deletes, and one missing a
// teammate's edit that reached only this computer's history does not.
import { createHash } from "node:crypto";
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import * as commands from "../native/commands";
import { deleteItem } from "../shell/tree/fileTreeOps";
import { computerPerTest, untilSettled, type Computer } from "./testing/assembledHosts";
import type { Channel } from "./testing/channelSocketFixture";
import { until } from "./testing/standinFixture";
import { editWithheld } from "./testing/withheldEdit";

const NOTES: Record<string, string> = {
  "Projects/plan.md": "plan\n",
  "Projects/old.md": "old\n",
  "Projects/Sub/deep.md": "deep\n",
  "top.md": "top\n",
};
const EDITED = "plan\nfrom a teammate\n";
const hash = (text: string) => createHash("sha256").update(text, "utf8").digest("hex");
/** What the tree gives the registry: each note's path and the SHA-256 of its copy's text. */
const copies = (texts: Record<string, string>) => new Map(Object.entries(texts).map(([p, t]) => [p, hash(t)]));
const under = (folder: string) =>
  Object.fromEntries(Object.entries(NOTES).filter(([path]) => path.startsWith(`${folder}/`)));

const { channel, computer } = computerPerTest();

async function settled(
  notes = NOTES,
  options?: Parameters<typeof computer>[2],
): Promise<{ ch: Channel; a: Computer; idOf(path: string): string }> {
  const ch = await channel(notes);
  const ids = new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
  const a = await computer(ch, notes, options);
  await untilSettled(a, ch, notes, ids);
  return { ch, a, idOf: (path) => [...ids].find(([, p]) => p === path)![0] };
}

const serverNotes = (ch: Channel) =>
  ch.standin.state
    .notesOf(ch.vaultId)
    .map((n) => n.relPath)
    .sort();
const serverFolders = (ch: Channel) =>
  ch.standin.state
    .foldersOf(ch.vaultId)
    .map((f) => (f as { path?: string }).path)
    .sort();

describe("deleting in the program", { timeout: 150_000 }, () => {
  it("keeps a note a teammate changed meanwhile, and deletes one nobody changed", async () => {
    const { ch, a, idOf } = await settled();
    editWithheld(ch, idOf("Projects/plan.md"), EDITED);
    const registry = a.assembled.registry;

    const kept = await a.as(() => registry.deleteInApp("Projects/plan.md", copies({ "Projects/plan.md": "plan\n" })));
    expect(kept).toEqual({
      kept: ["Projects/plan.md"],
      deleted: [],
      words: "it was changed in the channel meanwhile, so it was kept for everyone. Delete again if you still mean to.",
    });
    expect(ch.standin.docs.text(idOf("Projects/plan.md"))).toBe(EDITED);
    expect(registry.getMapping("Projects/plan.md")?.docId).toBe(idOf("Projects/plan.md"));

    const gone = await a.as(() => registry.deleteInApp("top.md", copies({ "top.md": "top\n" })));
    expect(gone).toEqual({ kept: [], deleted: ["top.md"] });
    expect(serverNotes(ch)).toEqual(["Projects/Sub/deep.md", "Projects/old.md", "Projects/plan.md"]);
  });

  it("waits its turn behind a move made in the program that is under way", async () => {
    const { ch, a } = await settled();
    const registry = a.assembled.registry;
    let release = () => {};
    const held = new Promise<void>((done) => (release = done));
    const moved = a.as(() =>
      registry.moveInApp("top.md", "first.md", async (from, to) => {
        await held;
        await commands.renamePath(from, to, a.epoch);
      }),
    );
    const deleted = a.as(() => registry.deleteInApp("Projects/old.md", copies({ "Projects/old.md": "old\n" })));
    await new Promise((resolve) => setTimeout(resolve, 1_500));
    expect(serverNotes(ch)).toContain("Projects/old.md");
    release();
    await moved;
    expect(await deleted).toEqual({ kept: [], deleted: ["Projects/old.md"] });
    expect(serverNotes(ch)).toEqual(["Projects/Sub/deep.md", "Projects/plan.md", "first.md"]);
  });

  it("keeps a folder with the changed note in it and deletes its other notes; a folder nobody changed goes whole", async () => {
    const { ch, a, idOf } = await settled();
    const foldersBefore = serverFolders(ch);
    editWithheld(ch, idOf("Projects/plan.md"), EDITED);
    const registry = a.assembled.registry;

    const outcome = await a.as(() => registry.deleteInApp("Projects", copies(under("Projects"))));
    expect(outcome.kept).toEqual(["Projects/plan.md"]);
    expect(outcome.deleted.sort()).toEqual(["Projects/Sub/deep.md", "Projects/old.md"]);
    expect(outcome.words).toBe(
      "1 note in it was changed in the channel meanwhile, so it and the folder were kept: Projects/plan.md. Its other notes were deleted for everyone. Delete again if you still mean to.",
    );
    expect(serverNotes(ch)).toEqual(["Projects/plan.md", "top.md"]);
    expect(serverFolders(ch)).toEqual(foldersBefore);
    // The tree deletes on disk what went.
    for (const path of outcome.deleted) rmSync(join(a.folder, path));

    // Its subfolder, unchanged, goes with its notes.
    const sub = await a.as(() => registry.deleteInApp("Projects/Sub", new Map()));
    expect(sub).toEqual({ kept: [], deleted: [] });
    expect(serverFolders(ch)).toEqual(foldersBefore.filter((p) => p !== "Projects/Sub"));
  });

  it("a pass before the deleted notes' files go on disk registers none of them again, and a note made at one's path after registers", async () => {
    // The tree's delete on disk waits for `held.disk`; `held.asked` is told once a pass asks
    // whether the unmapped file of the deleted Projects/old.md is still there, as it registers it.
    let release = () => {};
    let asked = () => {};
    const held = {
      disk: new Promise<void>((done) => (release = done)),
      asked: new Promise<void>((done) => (asked = done)),
    };
    let unmapped = () => false;
    const { ch, a, idOf } = await settled(NOTES, {
      beforeCommand: async (name, body) => {
        const path = (body as { path?: unknown } | undefined)?.path;
        if (name === "delete_path") await held.disk;
        if (name === "note_exists" && path === "Projects/old.md" && unmapped()) asked();
      },
    });
    const registry = a.assembled.registry;
    unmapped = () => registry.getMapping("Projects/old.md") === undefined;
    const oldId = idOf("Projects/old.md");
    editWithheld(ch, idOf("Projects/plan.md"), EDITED);

    const deleting = a.as(() => deleteItem({ path: "Projects", isDir: true }, registry, a.epoch, "deleted-1"));
    await until(unmapped, "the server's delete of Projects/old.md");
    a.as(() => a.assembled.session.handleRegistryChanged("a teammate's change"));
    await held.asked;
    await registry.settleRegistrations();
    expect(serverNotes(ch)).toEqual(["Projects/plan.md", "top.md"]);
    // Nor is either told as a note deleted on the server whose file is kept to register again.
    expect(registry.failures()).toEqual([]);
    release();
    await expect(deleting).rejects.toThrow("1 note in it was changed in the channel meanwhile");
    expect(existsSync(join(a.folder, "Projects/old.md"))).toBe(false);

    // A note the person makes at that path is a new note, sent at once.
    expect(await a.as(() => commands.createNote("Projects", "old.md", a.epoch))).toBe("Projects/old.md");
    a.as(() => a.assembled.session.handleRegistryChanged("a note made"));
    await until(() => serverNotes(ch).includes("Projects/old.md"), "the new note's registration", 60_000);
    expect(registry.getMapping("Projects/old.md")?.docId).not.toBe(oldId);
    expect(serverNotes(ch)).toEqual(["Projects/old.md", "Projects/plan.md", "top.md"]);
  });

  it("tries a note's delete again after a passing failure of the server, and the folder goes whole", async () => {
    const { ch, a, idOf } = await settled();
    ch.standin.faults.set(`DELETE /api/notes/${idOf("Projects/Sub/deep.md")}`, { status: 503, times: 1 });
    const outcome = await a.as(() => a.assembled.registry.deleteInApp("Projects/Sub", copies(under("Projects/Sub"))));
    expect(outcome).toEqual({ kept: [], deleted: ["Projects/Sub/deep.md"] });
    expect(serverNotes(ch)).toEqual(["Projects/old.md", "Projects/plan.md", "top.md"]);
    expect(serverFolders(ch)).not.toContain("Projects/Sub");
  });

  it("keeps a folder the server refuses once its notes went, and says so", async () => {
    const { ch, a } = await settled();
    const registry = a.assembled.registry;
    const id = registry.getFolderId("Projects/Sub")!;
    ch.standin.faults.set(`DELETE /api/folders/${id}`, { status: 409, code: "folder_changed", times: 1 });
    const outcome = await a.as(() => registry.deleteInApp("Projects/Sub", copies(under("Projects/Sub"))));
    expect(outcome).toEqual({
      kept: [],
      deleted: ["Projects/Sub/deep.md"],
      words:
        "its notes were deleted for everyone, but the folder was kept (a teammate changed that folder a moment ago). Delete again to delete the rest.",
    });
    expect(serverFolders(ch)).toContain("Projects/Sub");
  });

  it.each([
    { by: "this computer, not yet sent", copy: "old\nanother line\n", deleted: true },
    { by: "a teammate, not yet in the file", copy: "old\n", deleted: false },
  ])(
    "a line in the note's history added by $by: its copy of $copy is deleted: $deleted",
    async ({ by, copy, deleted }) => {
      const { ch, a, idOf } = await settled();
      const docId = idOf("Projects/old.md");
      await a.as(async () => {
        await a.assembled.store.release(docId);
        let update: Uint8Array;
        if (by.startsWith("a teammate")) {
          ch.standin.docs.setText(docId, "old\nanother line\n");
          update = ch.standin.docs.encode(docId);
        } else {
          const stored = await commands.loadYjsState(docId, a.epoch);
          const doc = new Y.Doc();
          for (const u of [stored.snapshot, ...stored.updates]) if (u) Y.applyUpdate(doc, u);
          const before = Y.encodeStateVector(doc);
          doc.getText("content").insert(doc.getText("content").length, "another line\n");
          update = Y.encodeStateAsUpdate(doc, before);
        }
        await commands.appendYjsUpdate(docId, update, a.epoch);
      });
      const outcome = await a.as(() =>
        a.assembled.registry.deleteInApp("Projects/old.md", copies({ "Projects/old.md": copy })),
      );
      expect(outcome.deleted).toEqual(deleted ? ["Projects/old.md"] : []);
      expect(serverNotes(ch).includes("Projects/old.md")).toBe(!deleted);
    },
  );

  it.each([
    { teammate: false, deleted: true },
    { teammate: true, deleted: false },
  ])(
    "a note edited from outside a moment before its delete, also changed by a teammate: $teammate, is deleted: $deleted",
    async ({ teammate, deleted }) => {
      const { ch, a, idOf } = await settled();
      const edited = "top\nedited in another program\n";
      if (teammate) editWithheld(ch, idOf("top.md"), "top\nfrom a teammate\n");
      // Written by another program and deleted in the tree at once: the server still holds its old text.
      writeFileSync(join(a.folder, "top.md"), edited);
      const deleting = a.as(() =>
        deleteItem({ path: "top.md", isDir: false }, a.assembled.registry, a.epoch, "deleted-1"),
      );
      if (deleted) await deleting;
      else
        await expect(deleting).rejects.toThrow("it was changed in the channel meanwhile, so it was kept for everyone");
      expect(serverNotes(ch).includes("top.md")).toBe(!deleted);
      expect(readFileSync(join(a.folder, ".context/trash/deleted-1/top.md"), "utf8")).toBe(edited);
      expect(existsSync(join(a.folder, "top.md"))).toBe(!deleted);
      if (teammate) expect(ch.standin.docs.text(idOf("top.md"))).toBe("top\nfrom a teammate\n");
    },
  );

  it("a folder's .txt note a teammate changed meanwhile is copied to the trash and kept with its folder", async () => {
    const notes = { "Projects/plan.md": "plan\n", "Projects/board.txt": "board\n", "top.md": "top\n" };
    const { ch, a, idOf } = await settled(notes);
    editWithheld(ch, idOf("Projects/board.txt"), "board\nfrom a teammate\n");
    const registry = a.assembled.registry;

    const deleting = a.as(() => deleteItem({ path: "Projects", isDir: true }, registry, a.epoch, "deleted-1"));
    await expect(deleting).rejects.toThrow(
      "1 note in it was changed in the channel meanwhile, so it and the folder were kept: Projects/board.txt. Its other notes were deleted for everyone.",
    );
    expect(serverNotes(ch)).toEqual(["Projects/board.txt", "top.md"]);
    expect(readFileSync(join(a.folder, ".context/trash/deleted-1/Projects/board.txt"), "utf8")).toBe("board\n");
    expect(existsSync(join(a.folder, "Projects/board.txt"))).toBe(true);
    expect(existsSync(join(a.folder, "Projects/plan.md"))).toBe(false);
  });

  it("keeps a mapped note the delete has no copy of (not on disk here yet), and its folder", async () => {
    const { ch, a } = await settled();
    const outcome = await a.as(() =>
      a.assembled.registry.deleteInApp("Projects/Sub", copies({ "Projects/Sub/other.md": "other\n" })),
    );
    expect(outcome.kept).toEqual(["Projects/Sub/deep.md"]);
    expect(outcome.deleted).toEqual([]);
    expect(serverNotes(ch)).toContain("Projects/Sub/deep.md");
    expect(serverFolders(ch)).toContain("Projects/Sub");
  });

  it.each([
    { twin: "other text", text: "case here\n" },
    { twin: "the same text", text: "Case\n" },
  ])("deleting the unsynced case twin of a synced note, $twin, deletes only the twin", async ({ text }) => {
    const { ch, a } = await settled({ "Case.md": "Case\n", "top.md": "top\n" });
    writeFileSync(join(a.folder, "case.md"), text);
    await a.as(() => deleteItem({ path: "case.md", isDir: false }, a.assembled.registry, a.epoch));
    expect(serverNotes(ch)).toContain("Case.md");
    expect(readFileSync(join(a.folder, "Case.md"), "utf8")).toBe("Case\n");
    expect(existsSync(join(a.folder, "case.md"))).toBe(false);
    expect(a.assembled.registry.getMapping("Case.md")).toBeDefined();
  });
});

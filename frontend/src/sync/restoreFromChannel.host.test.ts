// @vitest-environment node
// The channel's state of a note kept for everyone after its delete here joins the note's stored
// history on a real `tavlen --serve`: the history is replaced in one step, so an update stored
// while it is replaced (the editor's) stays, and a file write that fails leaves the disk replica as
// it was.
import { rmSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import * as commands from "../native/commands";
import { computerPerTest, untilSettled } from "./testing/assembledHosts";
import type { SessionDisk } from "./sessionParts";

const NOTES = { "plan.md": "plan\n" };
const { channel, computer } = computerPerTest();

const textOf = (updates: Uint8Array[]) => {
  const doc = new Y.Doc();
  for (const update of updates) Y.applyUpdate(doc, update);
  return doc.getText("content").toString();
};

describe("the channel's copy of a kept note joining its history", { timeout: 90_000 }, () => {
  it("keeps an update stored meanwhile", async () => {
    const ch = await channel(NOTES);
    const ids = new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
    const docId = [...ids.keys()][0]!;
    // An edit made here reaches the store just as the history is replaced.
    let editMeanwhile: (() => Promise<void>) | null = null;
    const a = await computer(ch, NOTES, {
      beforeCommand: async (name) => {
        if (editMeanwhile === null || (name !== "clear_yjs_doc" && name !== "save_yjs_snapshot")) return;
        const edit = editMeanwhile;
        editMeanwhile = null;
        await edit();
      },
    });
    await untilSettled(a, ch, NOTES, ids);
    const stored = async () => {
      const state = await a.as(() => commands.loadYjsState(docId, a.epoch));
      return { ...state, all: [...(state.snapshot ? [state.snapshot] : []), ...state.updates] };
    };
    const doc = new Y.Doc();
    for (const update of (await stored()).all) Y.applyUpdate(doc, update);
    const before = Y.encodeStateVector(doc);
    doc.getText("content").insert(0, "typed here\n");
    const edit = Y.encodeStateAsUpdate(doc, before);
    editMeanwhile = () => a.as(() => commands.appendYjsUpdate(docId, edit, a.epoch));

    // The file is still here, so only the history takes the channel's state; the disk replica
    // stays as it was, with no pending record of a write that was not made.
    const replica = () => a.as(() => commands.loadYjsState(docId, a.epoch, "replica"));
    const replicaBefore = await replica();
    const disk = (a.assembled.session as unknown as { disk: SessionDisk }).disk;
    expect(await a.as(() => disk.restoreFromChannel!(docId, "plan.md"))).toBe(false);
    expect(editMeanwhile).toBeNull();
    expect(textOf((await stored()).all)).toBe("typed here\nplan\n");
    const after = await replica();
    expect(after.diskReplicaPending).toBeNull();
    expect(after.diskReplica).toEqual(replicaBefore.diskReplica);
  });

  it("leaves the disk replica as it was when the note's file cannot be written", async () => {
    const ch = await channel(NOTES);
    const ids = new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
    const docId = [...ids.keys()][0]!;
    let failWrite = false;
    const a = await computer(ch, NOTES, {
      beforeCommand: (name) => {
        if (failWrite && name === "write_note_if_missing") throw new Error("the disk is full");
      },
    });
    await untilSettled(a, ch, NOTES, ids);
    const replica = () => a.as(() => commands.loadYjsState(docId, a.epoch, "replica"));
    const before = await replica();
    rmSync(join(a.folder, "plan.md"));
    failWrite = true;
    const disk = (a.assembled.session as unknown as { disk: SessionDisk }).disk;
    await expect(a.as(() => disk.restoreFromChannel!(docId, "plan.md"))).rejects.toThrow("the disk is full");
    failWrite = false;
    const after = await replica();
    expect(after.diskReplicaPending).toBeNull();
    expect(after.diskReplica).toEqual(before.diskReplica);
    expect(a.assembled.registry.consumeMaterialized("plan.md")).toBeUndefined();
  });
});

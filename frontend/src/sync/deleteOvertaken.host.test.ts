// @vitest-environment node
// A note deleted on disk on a live channel while a teammate's edit of it is on the server but has
// not reached this computer, on a real `tavlen --serve` running a session of the real parts
// against one stand-in: the server refuses the delete, as the note changed there since the text
// this computer held; the note stays in the channel, comes back on disk and takes the edit once it
// arrives, and the person is told.
import { rmSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { computerPerTest, fileText, trashed, untilSettled } from "./testing/assembledHosts";
import * as commands from "../native/commands";
import { until, untilRequestsRest } from "./testing/standinFixture";
import { deliverWithheld, editWithheld } from "./testing/withheldEdit";

const NOTES: Record<string, string> = { "Projects/plan.md": "plan\n", "top.md": "top\n" };
const EDITED = "plan\nfrom a teammate\n";

const { channel, computer } = computerPerTest();

/** A channel of these notes, settled on computer A; `idOf` answers a note's id by its path. */
async function settledOn(notes: Record<string, string>) {
  const ch = await channel(notes);
  const ids = new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
  const a = await computer(ch, notes);
  await untilSettled(a, ch, notes, ids);
  return { ch, a, idOf: (path: string) => [...ids].find(([, p]) => p === path)![0] };
}

describe("a note deleted on disk that a teammate changed on the server", { timeout: 150_000 }, () => {
  it("is kept for everyone, comes back on disk with a notice, and takes the edit when it arrives", async () => {
    const ch = await channel(NOTES);
    const listed = () => new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
    const ids = listed();
    const a = await computer(ch, NOTES);
    await untilSettled(a, ch, NOTES, ids);
    const planId = [...ids].find(([, path]) => path === "Projects/plan.md")![0];

    // The teammate's edit lands on the server, and its frame to A is still on its way (withheld).
    editWithheld(ch, planId, EDITED);
    rmSync(join(a.folder, "Projects/plan.md"));

    const told = (text: string) => a.notices.some((n) => n.includes(text));
    await until(() => told("came back"), "the notice that the deleted note came back", 60_000);
    expect(a.notices).toContain(
      "A note deleted on disk came back, because it was changed in the channel meanwhile: Projects/plan.md. Delete again if you still mean to.",
    );
    expect(told("deleted for everyone")).toBe(false);
    // Kept, not refused: nothing is listed as needing the person.
    expect(a.assembled.registry.failures().filter((f) => f.path === "Projects/plan.md")).toEqual([]);
    // On the server as the teammate left it, under its id and path.
    expect(listed().get(planId)).toBe("Projects/plan.md");
    expect(ch.standin.docs.text(planId)).toBe(EDITED);
    // The copy in the trash holds what this computer had.
    expect([...trashed(a)]).toEqual([["Projects/plan.md", NOTES["Projects/plan.md"]]]);

    // Back on disk, and the edit follows once its frame comes.
    await until(() => fileText(a, "Projects/plan.md") !== null, "the note back on disk", 60_000);
    deliverWithheld(ch, planId);
    await until(() => fileText(a, "Projects/plan.md") === EDITED, "the teammate's edit on disk", 60_000);
    expect(listed()).toEqual(ids);
  });
});

describe("a folder deleted on disk holding a note a teammate changed on the server", { timeout: 150_000 }, () => {
  it("keeps that note for everyone and brings it back in its folder; the folder's other notes are deleted", async () => {
    const notes = { "Projects/plan.md": "plan\n", "Projects/old.md": "old\n", "top.md": "top\n" };
    const ch = await channel(notes);
    const serverPaths = () => ch.standin.state.notesOf(ch.vaultId).map((n) => n.relPath);
    const ids = new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
    const a = await computer(ch, notes);
    await untilSettled(a, ch, notes, ids);
    const planId = [...ids].find(([, path]) => path === "Projects/plan.md")![0];

    editWithheld(ch, planId, EDITED);
    rmSync(join(a.folder, "Projects"), { recursive: true });

    await until(() => !serverPaths().includes("Projects/old.md"), "the untouched note deleted on the server", 60_000);
    await until(() => fileText(a, "Projects/plan.md") !== null, "the kept note back in its folder", 60_000);
    // The notice comes once the drain has judged every note.
    const notice =
      "A note deleted on disk came back, because it was changed in the channel meanwhile: Projects/plan.md. Delete again if you still mean to.";
    await until(() => a.notices.includes(notice), "the notice that it came back", 30_000);
    expect(serverPaths().sort()).toEqual(["Projects/plan.md", "top.md"]);
    expect(ch.standin.docs.text(planId)).toBe(EDITED);
    deliverWithheld(ch, planId);
    await until(() => fileText(a, "Projects/plan.md") === EDITED, "the teammate's edit on disk", 60_000);
    expect(fileText(a, "Projects/old.md")).toBeNull();
    expect(trashed(a)).toEqual(
      new Map([
        ["Projects/plan.md", "plan\n"],
        ["Projects/old.md", "old\n"],
      ]),
    );
  });
});

describe("a note deleted on disk whose history this computer does not hold", { timeout: 150_000 }, () => {
  it("comes back with the server's text when the server keeps it as changed", async () => {
    const { ch, a, idOf } = await settledOn(NOTES);
    const planId = idOf("Projects/plan.md");
    // The note's history leaves this computer, and the newest version the server offers for the
    // copy is older than its text, which a teammate changed.
    await a.as(async () => {
      await a.assembled.store.release(planId);
      await commands.clearYjsDoc(planId, a.epoch);
    });
    ch.standin.faults.set(`GET /api/notes/${planId}/versions`, {
      status: 200,
      body: { versions: [{ id: "ver_old", createdAt: new Date(0).toISOString(), size: 5 }] },
    });
    ch.standin.faults.set(`GET /api/notes/${planId}/versions/ver_old`, {
      status: 200,
      body: { id: "ver_old", content: NOTES["Projects/plan.md"] },
    });
    editWithheld(ch, planId, EDITED);
    rmSync(join(a.folder, "Projects/plan.md"));

    await until(() => fileText(a, "Projects/plan.md") === EDITED, "the note back with the server's text", 60_000);
    expect(ch.standin.state.notesOf(ch.vaultId).find((n) => n.docId === planId)?.relPath).toBe("Projects/plan.md");
    await until(() => a.notices.some((n) => n.includes("came back")), "the notice that it came back", 30_000);
    // Written by the sync, the file is no edit of this computer's: the server's text stays as it is.
    await untilRequestsRest(ch.standin);
    expect(ch.standin.docs.text(planId)).toBe(EDITED);
  });
});

describe("a note deleted on disk whose text differs from the server's", { timeout: 150_000 }, () => {
  it("empty here, a teammate's text on the server not yet here: kept for everyone and back with that text", async () => {
    const notes = { "empty.md": "", "top.md": "top\n" };
    const { ch, a, idOf } = await settledOn(notes);
    const emptyId = idOf("empty.md");
    // Its (empty) text is held here, in a resident document.
    await a.as(() => a.assembled.store.hold(emptyId, "empty.md"));
    expect(a.assembled.store.hotBridge(emptyId)?.serialize()).toBe("");
    editWithheld(ch, emptyId, EDITED);
    rmSync(join(a.folder, "empty.md"));

    await until(() => fileText(a, "empty.md") === EDITED, "the note back with the teammate's text", 60_000);
    await until(() => a.notices.some((n) => n.includes("came back")), "the notice that it came back", 30_000);
    expect(ch.standin.state.notesOf(ch.vaultId).find((n) => n.docId === emptyId)?.relPath).toBe("empty.md");
    expect(ch.standin.docs.text(emptyId)).toBe(EDITED);
    expect(a.notices.some((n) => n.includes("deleted for everyone"))).toBe(false);
  });

  it("only by this computer's own edit not yet sent: deleted for everyone, the edit in the trash copy", async () => {
    const { ch, a, idOf } = await settledOn(NOTES);
    const planId = idOf("Projects/plan.md");
    // An edit in the note's history here that has not reached the server (a slow or failed push).
    await a.as(async () => {
      await a.assembled.store.release(planId);
      const stored = await commands.loadYjsState(planId, a.epoch);
      const doc = new Y.Doc();
      for (const update of [...(stored.snapshot ? [stored.snapshot] : []), ...stored.updates])
        Y.applyUpdate(doc, update);
      const before = Y.encodeStateVector(doc);
      doc.getText("content").insert(doc.getText("content").length, "typed here\n");
      await commands.appendYjsUpdate(planId, Y.encodeStateAsUpdate(doc, before), a.epoch);
    });
    rmSync(join(a.folder, "Projects/plan.md"));

    await until(() => !ch.standin.state.notes.has(planId), "the note deleted on the server", 60_000);
    expect([...trashed(a)]).toEqual([["Projects/plan.md", "plan\ntyped here\n"]]);
    expect(fileText(a, "Projects/plan.md")).toBeNull();
    expect(a.notices.some((n) => n.includes("came back"))).toBe(false);
  });
});

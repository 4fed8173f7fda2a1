// @vitest-environment node
// A note deleted on disk on a live channel while a teammate's edit of it is on the server but has
// not reached this computer, on a real `tavlen --serve` running a session of the real parts
// against one stand-in: the server refuses the delete, as the note changed there since the text
// this computer held; the note stays in the channel, comes back on disk and takes the edit once it
// arrives, and the person is told.
import { rmSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { computerPerTest, fileText, trashed, untilSettled } from "./testing/assembledHosts";
import { until } from "./testing/standinFixture";

const NOTES: Record<string, string> = { "Projects/plan.md": "plan\n", "top.md": "top\n" };
const EDITED = "plan\nfrom a teammate\n";

interface ServerSide {
  channels: { sockets: Set<{ vaultId: string | null }>; broadcast(vaultId: string, frame: Uint8Array): void };
  docs: {
    setText(docId: string, text: string, field: string, origin: unknown): void;
    text(docId: string): string;
    encode(docId: string): Uint8Array;
  };
}

/** The channel socket's document frame: [u16 BE docId length][docId UTF-8][Yjs update]. */
function docFrame(docId: string, update: Uint8Array): Uint8Array {
  const id = new TextEncoder().encode(docId);
  const frame = new Uint8Array(2 + id.length + update.length);
  new DataView(frame.buffer).setUint16(0, id.length);
  frame.set(id, 2);
  frame.set(update, 2 + id.length);
  return frame;
}

const { channel, computer } = computerPerTest();

describe("a note deleted on disk that a teammate changed on the server", { timeout: 150_000 }, () => {
  it("is kept for everyone, comes back on disk with a notice, and takes the edit when it arrives", async () => {
    const ch = await channel(NOTES);
    const server = ch.standin as unknown as ServerSide;
    const listed = () => new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
    const ids = listed();
    const a = await computer(ch, NOTES);
    await untilSettled(a, ch, NOTES, ids);
    const planId = [...ids].find(([, path]) => path === "Projects/plan.md")![0];

    // The teammate's edit lands on the server, and its frame to A is still on its way (withheld).
    const sockets = [...server.channels.sockets].filter((s) => s.vaultId === ch.vaultId);
    expect(sockets).toHaveLength(1);
    server.docs.setText(planId, EDITED, "content", sockets[0]);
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
    expect(server.docs.text(planId)).toBe(EDITED);
    // The copy in the trash holds what this computer had.
    expect([...trashed(a)]).toEqual([["Projects/plan.md", NOTES["Projects/plan.md"]]]);

    // Back on disk, and the edit follows once its frame comes.
    await until(() => fileText(a, "Projects/plan.md") !== null, "the note back on disk", 60_000);
    ch.standin.channels.broadcast(ch.vaultId, docFrame(planId, server.docs.encode(planId)));
    await until(() => fileText(a, "Projects/plan.md") === EDITED, "the teammate's edit on disk", 60_000);
    expect(listed()).toEqual(ids);
  });
});

// @vitest-environment node
// A synced note's file written by another program while the note opens, and the note left before
// its opening took the file (another note opened, or the note closed), on a real `tavlen --serve`
// running a session of the real parts against one stand-in: the channel left that change to the
// opening's read of the file, and once the opening is given up it sends the change itself.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { LocalFileChange } from "./channelSyncSession";
import { OpenNoteSession, type OpenNoteEngine } from "./openNoteSession";
import { quietOpenNoteHost } from "./testing/quietOpenNoteHost";
import { computerPerTest, fileText, untilSettled, type Computer } from "./testing/assembledHosts";
import { until } from "./testing/standinFixture";

const NOTES: Record<string, string> = { "Projects/plan.md": "plan\n", "top.md": "top\n" };
const WRITTEN = "plan\nwritten by another program\n";
const { channel, computer } = computerPerTest();

/** The part of the open note's engine a note's preparation and closing use, over A's session. */
function engineOf(a: Computer): OpenNoteEngine {
  const { session, registry, store } = a.assembled;
  const engine: Partial<OpenNoteEngine> = {
    isSyncable: () => session.isSyncable(),
    registry: { getMapping: (path) => registry.noteAt(path) ?? null, heldEdits: () => false },
    setSuppressedDoc: (docId) => {
      session.setSuppressedDoc(docId);
      store.setSuppressedDoc(docId);
    },
    releaseForOpen: (docId) => store.release(docId),
    settleHeldForOpen: () => {},
    holdDocUntil: () => {},
    rejoinDoc: (docId) => session.rejoinDoc(docId),
  };
  return engine as OpenNoteEngine;
}

describe("a note's file written while the note opens, the opening then left", { timeout: 150_000 }, () => {
  it.each([
    ["another note is opened", (opening: OpenNoteSession) => opening.prepare("top.md")],
    ["the note is closed", (opening: OpenNoteSession) => opening.close()],
  ])("sends the written text when %s", async (_, leave) => {
    const ch = await channel(NOTES);
    const ids = new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
    const a = await computer(ch, NOTES);
    await untilSettled(a, ch, NOTES, ids);
    const planId = [...ids].find(([, path]) => path === "Projects/plan.md")![0];
    const topId = [...ids].find(([, path]) => path === "top.md")![0];
    const session = a.assembled.session;
    const deliver = session.handleLocalFilesChanged.bind(session);
    const reported: LocalFileChange[] = [];
    session.handleLocalFilesChanged = (changes) => {
      reported.push(...changes);
      deliver(changes);
    };
    const opening = new OpenNoteSession({ engine: () => engineOf(a), host: quietOpenNoteHost });

    await a.as(() => opening.prepare("Projects/plan.md"));
    writeFileSync(join(a.folder, "Projects/plan.md"), WRITTEN);
    await until(() => reported.some((c) => c.path === "Projects/plan.md"), "the file's change reported", 30_000);
    await a.as(() => leave(opening));

    await until(() => ch.standin.docs.text(planId) === WRITTEN, "the written text on the server", 30_000);
    expect(fileText(a, "Projects/plan.md")).toBe(WRITTEN);
    expect(ch.standin.docs.text(topId)).toBe("top\n");
  });
});

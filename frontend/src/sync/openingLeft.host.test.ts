// @vitest-environment node
// A synced note's file written by another program while the note opens, or while the program was
// closed and the note opens at the start, and the note left before its opening took the file
// (another note opened, or the note closed), on a real `tavlen --serve` running a session of the
// real parts against one stand-in: the channel left that change to the opening's read of the
// file, and once the opening is given up it sends the change itself.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { LocalFileChange } from "./channelSyncSession";
import type { AssembledSession } from "./sessionAssembly";
import { OpenNoteSession, type OpenNoteEngine } from "./openNoteSession";
import { quietOpenNoteHost } from "./testing/quietOpenNoteHost";
import { computerPerTest, fileText, untilSettled } from "./testing/assembledHosts";
import type { Channel } from "./testing/channelSocketFixture";
import { until } from "./testing/standinFixture";

const NOTES: Record<string, string> = { "Projects/plan.md": "plan\n", "top.md": "top\n" };
const WRITTEN = "plan\nwritten by another program\n";
const { channel, computer } = computerPerTest();

/** The part of the open note's engine a note's preparation and closing use, over one session. */
function engineOf({ session, registry, store }: AssembledSession): OpenNoteEngine {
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

const LEAVES = [
  ["another note is opened", (opening: OpenNoteSession) => opening.prepare("top.md")],
  ["the note is closed", (opening: OpenNoteSession) => opening.close()],
] as const;

/** The ids of the plan and top notes on the stand-in. */
function idsOf(ch: Channel) {
  const ids = new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
  const idOf = (path: string) => [...ids].find(([, at]) => at === path)![0];
  return { ids, planId: idOf("Projects/plan.md"), topId: idOf("top.md") };
}

describe("a note's file written while the note opens, the opening then left", { timeout: 150_000 }, () => {
  it.each(LEAVES)("sends the written text when %s", async (_, leave) => {
    const ch = await channel(NOTES);
    const { ids, planId, topId } = idsOf(ch);
    const a = await computer(ch, NOTES);
    await untilSettled(a, ch, NOTES, ids);
    const session = a.assembled.session;
    const deliver = session.handleLocalFilesChanged.bind(session);
    const reported: LocalFileChange[] = [];
    session.handleLocalFilesChanged = (changes) => {
      reported.push(...changes);
      deliver(changes);
    };
    const opening = new OpenNoteSession({ engine: () => engineOf(a.assembled), host: quietOpenNoteHost });

    await a.as(() => opening.prepare("Projects/plan.md"));
    writeFileSync(join(a.folder, "Projects/plan.md"), WRITTEN);
    await until(() => reported.some((c) => c.path === "Projects/plan.md"), "the file's change reported", 30_000);
    await a.as(() => leave(opening));

    await until(() => ch.standin.docs.text(planId) === WRITTEN, "the written text on the server", 30_000);
    expect(fileText(a, "Projects/plan.md")).toBe(WRITTEN);
    expect(ch.standin.docs.text(topId)).toBe("top\n");
  });
});

describe(
  "a note's file written while the program was closed, its opening at the start then left",
  { timeout: 150_000 },
  () => {
    it.each(LEAVES)("sends the written text when %s", async (_, leave) => {
      const ch = await channel(NOTES);
      const { ids, planId, topId } = idsOf(ch);
      // The page opens the last note once the start has read the channel's record, before the
      // reconcile answers which notes were edited while the program was closed.
      let opening: OpenNoteSession | null = null;
      let openAtStart = false;
      const a = await computer(ch, NOTES, {
        onPrimed: (assembled) => {
          if (!openAtStart) return;
          opening = new OpenNoteSession({ engine: () => engineOf(assembled), host: quietOpenNoteHost });
          void opening.prepare("Projects/plan.md");
        },
      });
      await untilSettled(a, ch, NOTES, ids);
      await a.as(() => a.assembled.session.stop());
      // The host here stays up: its report of the write reaches the stopped session, which drops
      // it, so that only the start's reconcile finds the file edited, as after a real closing.
      const stopped = a.assembled.session;
      const deliver = stopped.handleLocalFilesChanged.bind(stopped);
      let reported = false;
      stopped.handleLocalFilesChanged = (changes) => {
        reported ||= changes.some((c) => c.path === "Projects/plan.md");
        deliver(changes);
      };
      writeFileSync(join(a.folder, "Projects/plan.md"), WRITTEN);
      await until(() => reported, "the write reported", 30_000);
      openAtStart = true;
      await a.restart();
      expect(opening).not.toBeNull();
      await a.as(() => leave(opening!));

      await until(() => ch.standin.docs.text(planId) === WRITTEN, "the written text on the server", 30_000);
      expect(fileText(a, "Projects/plan.md")).toBe(WRITTEN);
      expect(ch.standin.docs.text(topId)).toBe("top\n");
    });
  },
);

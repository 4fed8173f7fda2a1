// @vitest-environment node
// A note renamed while an upload run has it queued or is sending it, on a real `tavlen --serve`
// running a session of the real parts against one stand-in: the run reads and sends the note where
// its file is now and never at the path it left, a teammate's edit coming meanwhile lands in the
// renamed note, and no note comes back at the old name, on disk or on the server.
import { renameSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import * as commands from "../native/commands";
import { computerPerTest, fileText, untilSettled } from "./testing/assembledHosts";
import { until, untilRequestsRest } from "./testing/standinFixture";

const NOTES = { "Plan.md": "# Plan\n\nA long walk.\n", "Other.md": "# Other\n" };
const LINE = "\nA teammate's line.\n";

const { channel, computer } = computerPerTest();

describe("a note renamed while an upload run has it", { timeout: 120_000 }, () => {
  it.each([
    { when: "in the program as the run opens it", how: "opening" },
    { when: "in the program while the server refuses moves, before the run", how: "held" },
    { when: "on disk while the run sends it", how: "sending" },
  ])("is sent at its new name, with a teammate's edit, and never made again at the old ($when)", async ({ how }) => {
    const ch = await channel(NOTES);
    const listed = () => ch.standin.state.notesOf(ch.vaultId);
    const ids = new Map(listed().map((n) => [n.docId, n.relPath]));
    const docId = [...ids].find(([, path]) => path === "Plan.md")![0];
    // The run's hold of Plan.md waits for `held.gate` while it is set: before it opens the note
    // ("opening"), or once it has it open ("sending").
    const held: { gate: Promise<void> | null; reached: boolean } = { gate: null, reached: false };
    const wait = async () => {
      const gate = held.gate;
      held.gate = null;
      held.reached = true;
      await gate;
    };
    // Reads of the old path once the program has renamed the note.
    let counting = false;
    const oldPathReads: string[] = [];
    const a = await computer(ch, NOTES, {
      beforeCommand: (name, body) => {
        const path = (body as { path?: unknown } | undefined)?.path;
        if (counting && name === "read_note" && path === "Plan.md") oldPathReads.push(path);
      },
      beforeStart: ({ store }) => {
        const hold = store.hold.bind(store);
        store.hold = async (id, path, options) => {
          const gated = held.gate !== null && path === "Plan.md";
          if (gated && how === "opening") await wait();
          const bridge = await hold(id, path, options);
          if (gated && how === "sending") await wait();
          return bridge;
        };
      },
    });
    await untilSettled(a, ch, NOTES, ids);
    const { registry, session, store } = a.assembled;
    const rename = () =>
      a.as(() => registry.moveInApp("Plan.md", "Plan2.md", (from, to) => commands.renamePath(from, to, a.epoch)));
    const teammateEdits = () => ch.standin.docs.setText(docId, ch.standin.docs.text(docId) + LINE);
    // The note has edits the server has not confirmed, so the next content run sends it.
    registry.unmarkPushed(docId);
    if (how === "held") {
      const stop = ch.standin.faults.set("*", {
        status: 503,
        match: ({ method }: { method: string }) => method === "PATCH",
      });
      expect(await rename()).toEqual({ kind: "pending" });
      counting = true;
      teammateEdits();
      await a.as(() => session.syncNow());
      await a.as(() => session.whenBulkSyncSettled());
      stop();
    } else {
      let open!: () => void;
      held.gate = new Promise<void>((resolve) => (open = resolve));
      void a.as(() => session.syncNow());
      await until(() => held.reached, "the content run holding the note");
      if (how === "opening") {
        expect(await rename()).toEqual({ kind: "moved" });
        counting = true;
        teammateEdits();
      } else {
        renameSync(join(a.folder, "Plan.md"), join(a.folder, "Plan2.md"));
        await until(() => registry.pathForDocId(docId) === "Plan2.md", "the rename on disk taken", 30_000);
        teammateEdits();
        const inRun = () => store.hotBridge(docId)?.serialize() ?? "";
        await until(() => inRun().includes(LINE.trim()), "the teammate's edit in the note the run holds");
      }
      open();
    }
    const wanted = NOTES["Plan.md"] + LINE;
    await until(
      () => ch.standin.docs.text(docId) === wanted && fileText(a, "Plan2.md") === wanted,
      "the teammate's edit in the renamed note, on the server and on disk",
      60_000,
    );
    await until(() => registry.movesToSend.size === 0, "the rename sent", 60_000);
    await a.as(() => session.whenBulkSyncSettled());
    await untilRequestsRest(ch.standin);
    expect(fileText(a, "Plan.md")).toBeNull();
    expect(
      listed()
        .map((n) => [n.relPath, n.docId === docId])
        .sort(),
    ).toEqual([
      ["Other.md", false],
      ["Plan2.md", true],
    ]);
    expect(oldPathReads).toEqual([]);
    expect([session.currentReport().attention ?? null, registry.failures()]).toEqual([null, []]);
  });
});

// @vitest-environment node
// A note renamed in the program while the server refuses moves for a moment (the rename is held to
// be sent again), its file then written at its new name, on a real `tavlen --serve` running a
// session of the real parts against one stand-in: the server ends with the same note at its last
// name holding the new text, nothing of it is taken for a delete, and the failure of the first try
// is let go once the rename is sent.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import * as commands from "../native/commands";
import { computerPerTest, trashed, untilSettled } from "./testing/assembledHosts";
import { until, untilRequestsRest } from "./testing/standinFixture";

const NOTES = { "Plan.md": "# Plan\n\nA long walk.\n", "Other.md": "# Other\n" };
const TYPED = "# Plan\n\nA long walk.\n\nWords written after the rename.\n";

const { channel, computer } = computerPerTest();

describe("a note renamed while its rename is held", { timeout: 120_000 }, () => {
  it.each([{ names: ["Plan2.md"] }, { names: ["Plan2.md", "Plan3.md"] }])(
    "reaches the server as the same note at its last name with the text written there ($names)",
    async ({ names }) => {
      const ch = await channel(NOTES);
      const ids = new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
      const docId = [...ids].find(([, path]) => path === "Plan.md")![0];
      const a = await computer(ch, NOTES);
      await untilSettled(a, ch, NOTES, ids);
      const registry = a.assembled.registry;
      const move = (from: string, to: string) =>
        a.as(() => registry.moveInApp(from, to, (f, t) => commands.renamePath(f, t, a.epoch)));
      const stop = ch.standin.faults.set("*", {
        status: 503,
        match: ({ method }: { method: string }) => method === "PATCH",
      });
      expect(await move("Plan.md", names[0])).toEqual({ kind: "pending" });
      stop();
      // Renamed again once the server is back, before the held rename is due.
      if (names[1]) expect(await move(names[0], names[1])).toEqual({ kind: "moved" });
      const last = names[names.length - 1];
      writeFileSync(join(a.folder, last), TYPED);
      await until(() => ch.standin.docs.text(docId) === TYPED, "the text written reaches the server", 60_000);
      await until(() => registry.movesToSend.size === 0, "the held rename sent", 60_000);
      await untilRequestsRest(ch.standin);
      // The failure of the first try is over once the rename is sent: the channel is in sync again.
      const report = () => a.assembled.session.currentReport();
      await until(() => report().progress?.phase === "done", "the channel in sync again", 30_000).catch(() => {});
      expect([report().progress?.phase, report().attention ?? null, registry.failures()]).toEqual(["done", null, []]);
      expect(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.relPath, n.docId === docId])).toEqual(
        expect.arrayContaining([[last, true]]),
      );
      expect(ch.standin.state.notesOf(ch.vaultId)).toHaveLength(2);
      expect(registry.pathForDocId(docId)).toBe(last);
      expect([...trashed(a).keys()]).toEqual([]);
    },
  );
});

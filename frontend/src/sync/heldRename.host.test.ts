// @vitest-environment node
// A note renamed in the program while the server refuses moves for a moment (the rename is held to
// be sent again), its file then written at its new name, on a real `tavlen --serve` running a
// session of the real parts against one stand-in: the server ends with the same note at its last
// name holding the new text, nothing of it is taken for a delete, and the failure of the first try
// is let go once the rename is sent. A note renamed inside a folder that is then renamed too goes
// with the folder: the server ends with it at its last place, never taken for a delete.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { computerPerTest, trashed } from "./testing/assembledHosts";
import { heldMoves } from "./testing/heldMoves";
import { until, untilRequestsRest } from "./testing/standinFixture";

const NOTES = { "Plan.md": "# Plan\n\nA long walk.\n", "Other.md": "# Other\n" };
const TYPED = "# Plan\n\nA long walk.\n\nWords written after the rename.\n";

const perTest = computerPerTest();

describe("a note renamed while its rename is held", { timeout: 120_000 }, () => {
  it.each([{ names: ["Plan2.md"] }, { names: ["Plan2.md", "Plan3.md"] }])(
    "reaches the server as the same note at its last name with the text written there ($names)",
    async ({ names }) => {
      const { ch, docId, a, registry, move, stop } = await heldMoves(perTest, NOTES, "Plan.md");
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

describe("a note renamed while its rename is held, then its folder renamed", { timeout: 120_000 }, () => {
  const IN_FOLDER = { "F/Plan.md": NOTES["Plan.md"], "Other.md": NOTES["Other.md"] };
  it.each([{ folder: "held too" }, { folder: "sent at once" }])(
    "reaches the server as the same note in the renamed folder (folder's move $folder)",
    async ({ folder }) => {
      const { ch, docId, a, registry, move, stop } = await heldMoves(perTest, IN_FOLDER, "F/Plan.md");
      expect(await move("F/Plan.md", "F/Plan2.md")).toEqual({ kind: "pending" });
      if (folder === "sent at once") stop();
      expect(await move("F", "G")).toEqual({ kind: folder === "sent at once" ? "moved" : "pending" });
      // Written at its last place while its rename waits, then the server takes renames again.
      expect(registry.pathForDocWrite(docId)).toBe("G/Plan2.md");
      expect(registry.noteAt("G/Plan2.md")?.docId).toBe(docId);
      writeFileSync(join(a.folder, "G/Plan2.md"), TYPED);
      stop();
      await until(() => ch.standin.docs.text(docId) === TYPED, "the text written reaches the server", 60_000);
      await until(() => registry.movesToSend.size === 0, "the held renames sent", 60_000);
      await untilRequestsRest(ch.standin);
      const report = () => a.assembled.session.currentReport();
      await until(() => report().progress?.phase === "done", "the channel in sync again", 30_000).catch(() => {});
      expect([report().progress?.phase, report().attention ?? null, registry.failures()]).toEqual(["done", null, []]);
      expect(
        ch.standin.state
          .notesOf(ch.vaultId)
          .map((n) => [n.relPath, n.docId === docId])
          .sort(),
      ).toEqual([
        ["G/Plan2.md", true],
        ["Other.md", false],
      ]);
      expect(registry.pathForDocId(docId)).toBe("G/Plan2.md");
      expect([...trashed(a).keys()]).toEqual([]);
    },
  );
});

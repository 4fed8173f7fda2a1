// @vitest-environment node
// A note (or its folder) renamed on disk while the channel's start is still bringing the registry
// and the disk into agreement, on a real `tavlen --serve` running a session of the real parts
// against one stand-in: the note moves on the server under its id, and neither registers anew nor
// comes back at the path it left.
import { existsSync, renameSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { computerPerTest, fileText, trashed } from "./testing/assembledHosts";
import { until } from "./testing/standinFixture";

// Enough notes that the start's passes and the host's index are busy for a while.
const NOTES: Record<string, string> = { "Projects/plan.md": "plan\n" };
for (let i = 0; i < 400; i++) NOTES[`Filler/note ${i}.md`] = `filler ${i}\n`;

const { channel, computer } = computerPerTest();

describe("a note or its folder renamed on disk while the channel starts", { timeout: 120_000 }, () => {
  it.each([
    ["the note", 0, false],
    ["the note", 0, true],
    ["the note", 150, false],
    ["the note", 600, true],
    ["its folder", 0, false],
    ["its folder", 0, true],
  ])(
    "%s renamed %i ms after the start (Sync now pressed at once: %s): moved under its id, never new",
    async (what, delay, syncNow) => {
      const [from, to] = what === "the note" ? ["Projects/plan.md", "Projects/renamed.md"] : ["Projects", "Archive"];
      const renamed = what === "the note" ? to : "Archive/plan.md";
      const ch = await channel(NOTES);
      const listed = () => new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
      const ids = listed();
      const planId = [...ids].find(([, path]) => path === "Projects/plan.md")![0];
      const a = await computer(ch, NOTES);
      await new Promise((resolve) => setTimeout(resolve, delay));
      renameSync(join(a.folder, from), join(a.folder, to));
      if (syncNow) await a.as(() => a.assembled.session.syncNow());
      await until(() => listed().get(planId) === renamed, "the note moved on the server", 60_000);
      await a.as(() => a.assembled.session.whenDeletesSettled());
      await new Promise((resolve) => setTimeout(resolve, 4_000));
      await a.as(() => a.assembled.session.whenDeletesSettled());
      const after = listed();
      expect(after.get(planId)).toBe(renamed);
      expect(after.size).toBe(ids.size);
      expect(existsSync(join(a.folder, "Projects/plan.md"))).toBe(false);
      expect(fileText(a, renamed)).toBe("plan\n");
      expect(trashed(a).size).toBe(0);
    },
  );
});

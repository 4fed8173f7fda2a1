// @vitest-environment node
// A teammate's new folder of notes reaching a computer on a real `tavlen --serve` against the
// stand-in, while the folder the sync made for them is reported changed on disk before their
// files are made (the host's report of its making, or anyone touching it): the notes are written
// with their text and stay on the server, where before they were taken for removed with their
// folder and deleted for everyone.
import { utimesSync } from "node:fs";
import { join } from "node:path";
import { expect, it } from "vitest";
import { onAnyFilesChanged } from "../native/events";
import { createFolder } from "../server/endpoints";
import { ServerClient } from "../server/serverClient";
import type { LocalFileChange } from "./channelSyncSession";
import { computerPerTest, fileText, trashed, untilSettled } from "./testing/assembledHosts";
import { until } from "./testing/standinFixture";

const { channel, computer } = computerPerTest();

const NOTES = { "Plans/keep.md": "# Keep\n" };
const ROUTE = "# Route\n\nnorth\n";

it(
  "a teammate's note in a new folder, the folder changed on disk before its file is made, is written and kept",
  { timeout: 120_000 },
  async () => {
    const ch = await channel(NOTES);
    const ids = new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
    // Runs before the next write of the channel's record once the pass has mapped the new note: the
    // pass then has made its folder and not yet its file.
    let betweenMapAndFile: (() => Promise<void>) | null = null;
    let mapped = () => false;
    const a = await computer(ch, NOTES, {
      beforeCommand: async (name) => {
        if (name === "set_vault_config" && mapped()) await betweenMapAndFile?.();
      },
    });
    mapped = () => a.assembled.registry.getMapping("Trip/route.md") !== undefined;
    await untilSettled(a, ch, NOTES, ids);
    const reported: string[] = [];
    const unlisten = await a.as(() =>
      onAnyFilesChanged(
        (changes: LocalFileChange[]) => void reported.push(...changes.map((c) => `${c.path} ${c.kind}`)),
      ),
    );
    betweenMapAndFile = async () => {
      betweenMapAndFile = null;
      const from = reported.length;
      const now = new Date();
      utimesSync(join(a.folder, "Trip"), now, now);
      await until(() => reported.slice(from).includes("Trip tree"), "the folder's change reported to the session");
    };

    const note = ch.standin.state.addNote({ vaultId: ch.vaultId, relPath: "Trip/route.md" });
    ch.standin.docs.setText(note.docId, ROUTE);
    const rest = new ServerClient({ baseUrl: ch.standin.url, token: ch.token });
    await createFolder(rest, { vaultId: ch.vaultId, name: "Trip", path: "Trip", parentId: null });

    try {
      await until(() => fileText(a, "Trip/route.md") === ROUTE, "the teammate's note written on A", 30_000);
      expect(betweenMapAndFile).toBeNull();
      expect(ch.standin.state.notesOf(ch.vaultId).map((n) => n.relPath)).toContain("Trip/route.md");
      expect(trashed(a).has("Trip/route.md")).toBe(false);
    } finally {
      unlisten();
    }
  },
);

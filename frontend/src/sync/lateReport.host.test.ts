// @vitest-environment node
// A note renamed on disk while the host is behind (its index busy), so that its report comes later
// than the registry's wait for it, on a real `tavlen --serve` running a session of the real parts
// against one stand-in: the registry waits on while the host's index still holds the old path, and
// the note moves under its id instead of its file registering as a new note and the note being
// deleted for everyone.
import { renameSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { getNoteMeta } from "../native/commands";
import { transport, useTransport } from "../native/transport";
import type { LocalFileChange } from "./channelSyncSession";
import { computerPerTest, fileText, notesOnDisk, trashed, untilSettled } from "./testing/assembledHosts";
import { until } from "./testing/standinFixture";

const NOTES: Record<string, string> = { "Projects/plan.md": "plan\n", "top.md": "top\n" };
const { channel, computer } = computerPerTest();

describe("a rename on disk reported late", { timeout: 150_000 }, () => {
  it("keeps the note's id when the host's report comes after the registry's 10 s wait", async () => {
    const newPlan = "Projects/renamed.md";
    const ch = await channel(NOTES);
    const listed = () => new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
    const ids = listed();
    const a = await computer(ch, NOTES);
    await untilSettled(a, ch, NOTES, ids);
    const planId = [...ids].find(([, path]) => path === "Projects/plan.md")![0];
    const session = a.assembled.session;
    const deliver = session.handleLocalFilesChanged.bind(session);
    const held: LocalFileChange[][] = [];
    session.handleLocalFilesChanged = (changes) => void held.push(changes);
    // The host is behind (its index busy): its index still holds the old path and not the new one.
    const oldMeta = await a.as(() => getNoteMeta("Projects/plan.md", a.epoch));
    const routed = transport();
    useTransport({
      ...routed,
      invoke: async (name, body) => {
        const path = (body as { path?: unknown } | undefined)?.path;
        if (name === "get_note_meta" && path === "Projects/plan.md") return oldMeta;
        if (name === "get_note_meta" && path === newPlan) return null;
        return routed.invoke(name, body);
      },
    });
    try {
      renameSync(join(a.folder, "Projects/plan.md"), join(a.folder, newPlan));
      // A pass sees the note gone, then the host's report waits past the pass's 10 s.
      await a.as(() => session.syncNow());
      await new Promise((resolve) => setTimeout(resolve, 14_000));
    } finally {
      useTransport(routed);
    }
    session.handleLocalFilesChanged = deliver;
    for (const changes of held) a.as(() => deliver(changes));
    // The note reaches the server at its new path under its id (a delete would never get there).
    await until(() => listed().get(planId) === newPlan, "the rename on the server", 60_000);
    await a.as(() => session.whenDeletesSettled());
    expect(listed().get(planId)).toBe(newPlan);
    expect(listed().size).toBe(ids.size);
    expect(notesOnDisk(a.folder)).toEqual([newPlan, "top.md"]);
    expect(fileText(a, newPlan)).toBe("plan\n");
    expect(trashed(a).size).toBe(0);
  });
});

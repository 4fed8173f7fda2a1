// @vitest-environment node
import { describe, expect, it } from "vitest";
import { focusedStage, pipelineStages, shownStages, type PipelineInputs } from "./syncPipeline";

const stats = {
  notes: { count: 12 },
  folders: 1,
  attachments: { count: 2 },
  otherFiles: { count: 1 },
  tags: 4,
  links: 1,
  brokenLinks: 0,
  history: { docs: 10, orphanDocs: 0 },
};
const base: PipelineInputs = {
  stats,
  verdict: "healthy",
  counts: { total: 12, synced: 12, pending: 0, failed: 0, unreported: 0, unsynced: 0 },
  host: "sync.example.com",
  viewOnly: false,
  errorIssue: false,
};
const stateOf = (p: PipelineInputs) => Object.fromEntries(pipelineStages(p).map((s) => [s.id, s.state]));

describe("the pipeline", () => {
  it.each<[string, Partial<PipelineInputs>, Record<string, string>]>([
    ["healthy", {}, { connection: "ok", server: "ok" }],
    ["kept here", { verdict: "local" }, { connection: "off", server: "off" }],
    [
      "signed out: the server's copy is not what failed",
      { verdict: "signed-out" },
      { connection: "error", server: "ok" },
    ],
    ["connecting", { verdict: "connecting" }, { connection: "busy" }],
    ["view only", { viewOnly: true }, { connection: "warn" }],
    ["a bulk run", { verdict: "syncing" }, { server: "busy" }],
    ["a failed note", { counts: { ...base.counts, synced: 11, failed: 1 } }, { server: "error" }],
    ["unsynced notes", { counts: { ...base.counts, synced: 11, unsynced: 1 } }, { server: "warn" }],
  ])("%s", (_, over, states) => expect(stateOf({ ...base, ...over })).toMatchObject(states));

  it("reads the disk and server details and shows the index and history only when they need attention", () => {
    const stages = pipelineStages(base);
    expect(stages[0].detail).toBe("12 notes, 1 folder and 3 other files in this channel.");
    expect(stages[4].detail).toBe("12 of 12 notes confirmed on the server · sync.example.com.");
    expect(shownStages(stages).map((s) => s.id)).toEqual(["disk", "connection", "server"]);
    expect(focusedStage(stages)).toBeNull();

    const orphaned = pipelineStages({ ...base, stats: { ...stats, history: { docs: 10, orphanDocs: 3 } } });
    expect(shownStages(orphaned).map((s) => s.id)).toContain("history");
    expect(focusedStage(orphaned)?.detail).toBe(
      "10 notes have edit history stored on this computer, of which 3 belong to notes this channel no longer has.",
    );
    const one = pipelineStages({ ...base, stats: { ...stats, history: { docs: 1, orphanDocs: 1 } } });
    expect(focusedStage(one)?.detail).toBe(
      "1 note has edit history stored on this computer, of which 1 belongs to notes this channel no longer has.",
    );
  });

  it("focuses the connection of a channel kept here and says nothing is known without statistics", () => {
    const stages = pipelineStages({ ...base, verdict: "local", stats: null });
    expect(focusedStage(stages)?.detail).toBe("This channel is not connected to any server.");
    expect(stages[0].headline).toBe("Not known");
    expect(stages[2].headline).toBe("Not known");
  });
});

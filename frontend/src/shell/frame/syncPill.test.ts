// @vitest-environment node
import { describe, expect, it } from "vitest";
import { runPercent, syncPillAction, syncPillLabel, syncPillTone, type SyncPillInputs } from "./syncPill";

const now = 1_000_000_000;
const base: SyncPillInputs = {
  status: "synced",
  enabled: true,
  pending: false,
  lastSyncedAt: null,
  progress: null,
  noteOpen: true,
  diskFailures: 0,
  accountState: null,
};

describe("the sync pill", () => {
  it.each([
    [{ progress: { phase: "uploading", done: 12, total: 10 } }, "Syncing 10/10", "connecting"],
    [{ progress: { phase: "downloading", done: 0, total: 0 } }, "Syncing…", "connecting"],
    [{ lastSyncedAt: now - 44_000 }, "Synced · just now", "synced"],
    [{ lastSyncedAt: now - 59 * 60_000 }, "Synced · 59m ago", "synced"],
    [{ lastSyncedAt: now - 25 * 3_600_000 }, "Synced · 1d ago", "synced"],
    [{ status: "offline", enabled: false }, "On this computer only", "offline"],
    [{ status: "offline", enabled: false, starting: true }, "Syncing…", "connecting"],
    [{ status: "offline", enabled: false, accountState: "signed-out" }, "Signed out", "offline"],
    [{ diskFailures: 1, status: "no-access" }, "Not saving to disk", "error"],
    [{ diskFailures: 3 }, "3 notes not saving", "error"],
    [{ progress: { phase: "error", failed: 2 } }, "2 not synced", "error"],
    [{ status: "connecting", readOnly: true }, "Read-only", "read-only"],
    [{ noteOpen: false, progress: { phase: "done" } }, "Synced", "synced"],
  ] as const)("%j reads %j", (over, label, tone) => {
    const inputs = { ...base, ...over } as SyncPillInputs;
    expect([syncPillLabel(inputs, now), syncPillTone(inputs)]).toEqual([label, tone]);
  });

  it("clamps a run's percentage", () => {
    expect([runPercent(12, 10), runPercent(1, 3), runPercent(5, 0)]).toEqual([100, 33, 0]);
  });

  it.each([
    [{ diskFailures: 1 }, "See why", "A note is not saving to disk. Open Sync status to rebuild the index"],
    [
      { diskFailures: 2, progress: { phase: "error", failed: 1 } },
      "See why",
      "2 notes are not saving to disk. Open Sync status to rebuild the index",
    ],
    [{ progress: { phase: "error", failed: 2 } }, "See why", "2 notes didn't sync. Open Sync status to see why"],
    [{ progress: { phase: "error" } }, "See why", "Sync didn't finish. Open Sync status to see why"],
    [{ status: "error" }, "Sync now", "Click to sync now"],
    [{ status: "error", enabled: false }, null, null],
    [{ status: "error", readOnly: true }, null, null],
    [{}, null, null],
  ] as const)("%j offers %j", (over, button, title) => {
    const action = syncPillAction({ ...base, ...over } as SyncPillInputs);
    expect(action === null ? [null, null] : [action.kind === "see-why" ? "See why" : "Sync now", action.title]).toEqual(
      [button, title],
    );
  });
});

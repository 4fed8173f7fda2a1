import { describe, expect, it } from "vitest";
import { runPercent, syncPillLabel, syncPillTone, type SyncPillInputs } from "./syncPill";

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
    [{ status: "offline", enabled: false, accountState: "signed-out" }, "Signed out", "offline"],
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
});

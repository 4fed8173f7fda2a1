// @vitest-environment node
import { describe, expect, it } from "vitest";
import { liveAnnouncement, notSyncingReason, syncIssuesCount, type NotSyncingInputs } from "./banners";

const base: NotSyncingInputs = {
  synced: true,
  authStatus: "signed-in",
  hasSession: true,
  heldBy: null,
  noteOpen: true,
  status: "synced",
};

describe("the banners' rules", () => {
  it.each([
    [{}, null],
    [{ synced: false, authStatus: "offline" }, null],
    [{ authStatus: "unknown" }, null],
    [{ authStatus: "offline", heldBy: { email: "a@b" } }, "offline"],
    [{ hasSession: false }, "signed-out"],
    [{ heldBy: { email: "a@b" }, status: "no-access" }, "held"],
    [{ status: "no-access" }, "no-access"],
    [{ status: "no-access", noteOpen: false }, null],
  ] as const)("%j reads as %j", (over, reason) => {
    expect(notSyncingReason({ ...base, ...over })).toBe(reason);
  });

  it("announces only going offline and coming back", () => {
    expect(liveAnnouncement("signed-in", "offline")).toMatch(/^Offline\./);
    expect(liveAnnouncement("offline", "signed-in")).toBe("Back online. Syncing.");
    expect(liveAnnouncement("signed-in", "signed-in")).toBeNull();
    expect(liveAnnouncement("signed-out", "offline")).toBeNull();
  });

  it("counts notes that didn't sync", () => {
    expect([syncIssuesCount(1), syncIssuesCount(2)]).toEqual(["1 note didn't sync", "2 notes didn't sync"]);
  });
});

// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { ChannelReport, FleetEntry } from "../../sync/channelSyncState";
import { trayText } from "./trayText";

const now = 1_000_000_000;
const state = (over: Record<string, unknown> = {}) => ({
  authStatus: "signed-in",
  syncEnabled: true,
  syncStarting: false,
  syncStatus: "synced",
  syncPending: false,
  syncProgress: null,
  lastSyncedAt: null,
  openNote: { path: "a.md" },
  noteReadOnly: false,
  openFolderIsSynced: true,
  vault: { path: "/c/Screen" } as { path: string } | null,
  channelReports: {} as Record<string, ChannelReport>,
  fleetStates: {} as Record<string, FleetEntry>,
  ...over,
});
const synced: ChannelReport = { channel: "synced", progress: null, tooMany: false, attention: null };
const uploading: ChannelReport = { ...synced, progress: { phase: "uploading", done: 1, total: 4, failed: 0 } };
const unsynced: ChannelReport = { ...synced, attention: { notes: 2 } };

describe("the tray's text", () => {
  it.each([
    ["a channel in step and nothing in the background", {}, "Synced"],
    ["the pill's own label, with the age of the last sync", { lastSyncedAt: now - 120_000 }, "Synced · 2m ago"],
    [
      "one background channel syncing",
      { channelReports: { "/c/B": uploading }, fleetStates: { "/c/B": { kind: "syncing" } } },
      "Synced. 1 other channel syncing",
    ],
    [
      "problems before the ones syncing",
      {
        channelReports: { "/c/B": uploading, "/c/C": unsynced, "/c/D": unsynced },
        fleetStates: { "/c/E": { kind: "paused" } },
      },
      "Synced. 3 other channels need attention",
    ],
    [
      "two syncing, one starting with no report yet",
      { channelReports: { "/c/B": uploading }, fleetStates: { "/c/C": { kind: "starting" } } },
      "Synced. 2 other channels syncing",
    ],
    [
      "the channel on screen is not counted among the others",
      { channelReports: { "/c/Screen": uploading, "/c/B": synced } },
      "Synced",
    ],
    [
      "no channel open, without the word other",
      { vault: null, fleetStates: { "/c/B": { kind: "starting" } } },
      "No channel open. 1 channel syncing",
    ],
    ["signed out", { authStatus: "signed-out", channelReports: { "/c/B": synced } }, "Signed out, not syncing"],
    // Offline, a background channel that is running shows as offline, which is not counted.
    ["offline", { authStatus: "offline", channelReports: { "/c/B": uploading } }, "Synced"],
  ])("%s", (_, over, want) => {
    expect(trayText(state(over) as never, now)).toBe(want);
  });

  it("leads with the notes that keep failing to save", () => {
    expect(trayText(state({ channelReports: { "/c/B": uploading } }) as never, now, 2)).toBe(
      "2 notes not saving. 1 other channel syncing",
    );
  });
});

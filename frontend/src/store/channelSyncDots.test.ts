// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ChannelSyncReports } from "../sync/channelSyncReports";
import type { ChannelReport, DisplayState, FleetEntry } from "../sync/channelSyncState";
import { createAppStore } from "./appStore";
import { dotOf, folderSyncState, workspaceDot, type SyncFacts } from "./channelSyncDots";

const facts = (over: Partial<SyncFacts> = {}): SyncFacts => ({
  authStatus: "signed-in",
  syncEnabled: true,
  syncStarting: false,
  syncStatus: "synced",
  syncProgress: null,
  vault: { path: "/c/Screen" },
  channelReports: {},
  fleetStates: {},
  ...over,
});
const report = (over: Partial<ChannelReport>): ChannelReport => ({
  channel: "synced",
  progress: null,
  tooMany: false,
  attention: null,
  ...over,
});

describe("a channel tile's sync dot", () => {
  const cases: [string, FleetEntry | null, ChannelReport | null, string | null][] = [
    ["starting", { kind: "starting" }, null, "busy Syncing…"],
    [
      "uploading 3 of 10",
      { kind: "syncing" },
      report({ progress: { phase: "uploading", done: 3, total: 10, failed: 0 } }),
      "busy Syncing 3/10",
    ],
    ["synced", { kind: "syncing" }, report({}), null],
    ["paused", { kind: "paused" }, null, "problem Paused"],
    ["refused for good", { kind: "not-synced", reason: "not stamped for its channel" }, null, "problem Not syncing"],
    ["failed to start", { kind: "not-synced", reason: "its start failed" }, null, "problem Not syncing"],
    ["second copy", { kind: "second-folder", syncingFolder: "/c/A" }, null, "problem Not synced"],
    ["gone", { kind: "gone" }, null, null],
    ["nothing known yet", null, null, null],
    ["notes that did not sync", { kind: "syncing" }, report({ attention: { notes: 2 } }), "problem Needs attention"],
  ];
  it.each(cases)("%s", (_, fleet, rep, want) => {
    const s = facts({
      fleetStates: fleet ? { "/c/B": fleet } : {},
      channelReports: rep ? { "/c/B": rep } : {},
    });
    const dot = dotOf(folderSyncState(s, "/c/B"));
    expect(dot ? `${dot.tone} ${dot.label}` : null).toBe(want);
  });

  it("gives a problem its detail and a busy channel none", () => {
    const second = facts({ fleetStates: { "/c/B": { kind: "second-folder", syncingFolder: "/c/A" } } });
    expect(dotOf(folderSyncState(second, "/c/B"))?.detail).toBe("A second copy. This channel syncs from /c/A.");
    expect(dotOf(folderSyncState(facts({ fleetStates: { "/c/B": { kind: "starting" } } }), "/c/B"))?.detail).toBe(null);
  });

  it("is quiet offline, before sign-in is known, and for a channel not on this computer", () => {
    const offline = facts({ authStatus: "offline", fleetStates: { "/c/B": { kind: "starting" } } });
    expect(dotOf(folderSyncState(offline, "/c/B"))).toBeNull();
    expect(folderSyncState(facts(), null).kind).toBe("not-here");
    const unknown = facts({ authStatus: "unknown", fleetStates: { "/c/B": { kind: "paused" } } });
    expect(folderSyncState(unknown, "/c/B").kind).toBe("checking");
    expect(folderSyncState(unknown, "/c/Screen").kind).toBe("checking");
  });

  it("reads the channel on screen from the screen's status, not from a stale fleet state", () => {
    const s = facts({ syncStatus: "error", fleetStates: { "/c/Screen": { kind: "syncing" } } });
    expect(folderSyncState(s, "/c/Screen").kind).toBe("not-syncing");
    expect(folderSyncState({ ...s, syncStatus: "synced" }, "/c/Screen").kind).toBe("synced");
  });
});

describe("a workspace tile's sync dot", () => {
  const busy: DisplayState = { kind: "waiting" };
  const problem: DisplayState = { kind: "too-many" };
  const quiet: DisplayState = { kind: "synced" };
  it("takes the worst tone, named by the first channel with it", () => {
    expect(
      workspaceDot([
        { name: "A", state: busy },
        { name: "B", state: problem },
        { name: "C", state: problem },
      ]),
    ).toEqual({ ...dotOf(problem), channel: "B" });
    expect(
      workspaceDot([
        { name: "A", state: quiet },
        { name: "B", state: busy },
      ])?.channel,
    ).toBe("B");
    expect(
      workspaceDot([
        { name: "A", state: quiet },
        { name: "B", state: { kind: "offline" } },
      ]),
    ).toBeNull();
  });
});

describe("the store's copy of the reports", () => {
  it("follows the reports model's fleet states and session reports", () => {
    const store = createAppStore();
    const reports = new ChannelSyncReports(undefined, () => 0);
    reports.subscribeReports(() => store.getState().setChannelSyncReports(reports.reportsSnapshot()));
    reports.setFleet({ "/c/B": { kind: "paused" } });
    expect(store.getState().fleetStates).toEqual({ "/c/B": { kind: "paused" } });
  });
});

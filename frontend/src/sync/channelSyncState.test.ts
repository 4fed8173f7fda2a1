// @vitest-environment node
// Display states and labels of channel rows, the report read model's notification pace, the sync
// log's repeats, the pace runner and the start-up marks.
import { describe, expect, it, vi } from "vitest";
import { attachBootSink, bootMark } from "./bootMarks";
import { ChannelSyncReports } from "./channelSyncReports";
import {
  channelRows,
  channelState,
  othersSummary,
  overallTone,
  stateLabel,
  stateTone,
  type ChannelReport,
  type OnScreen,
  type StateRow,
} from "./channelSyncState";
import { ManualClock } from "./testing/manualClock";
import { PaceRunner } from "./paceRunner";
import { SyncLog } from "./syncLog";

const report = (patch: Partial<ChannelReport> = {}): ChannelReport => ({
  channel: "synced",
  progress: null,
  tooMany: false,
  attention: null,
  ...patch,
});
const screen = (patch: Partial<OnScreen> = {}): OnScreen => ({
  signedIn: true,
  offline: false,
  enabled: true,
  starting: false,
  status: "synced",
  progress: null,
  heldBy: null,
  ...patch,
});
const ada = { key: "k1", email: "ada@example.test" };
const uploading = (done: number, total: number) => ({ phase: "uploading" as const, done, total, failed: 0 });

describe("display state and label", () => {
  const rows: [string, Partial<StateRow>, string, string | undefined][] = [
    ["no folder", { folder: null }, "Not synced here", "It has no folder on this computer."],
    [
      "held by another account",
      { screen: screen({ heldBy: ada }) },
      "Not synced as you",
      "This folder is on this computer as ada@example.test.",
    ],
    [
      "signed out, online",
      { screen: screen({ signedIn: false }), owner: ada },
      "Paused",
      "Its account, ada@example.test, is signed out here.",
    ],
    [
      "signed out, offline",
      { screen: screen({ signedIn: false, offline: true }) },
      "Offline",
      "This computer has no network. It syncs when it is back.",
    ],
    [
      "too many",
      { report: report({ tooMany: true }) },
      "Too many connections",
      "The server has as many of your channels connected as it takes at once. It tries again shortly.",
    ],
    ["a run on screen", { screen: screen({ progress: uploading(7, 5) }) }, "Syncing 5/5", undefined],
    ["attention", { report: report({ attention: { notes: 1 } }) }, "Needs attention", "1 note is not synced."],
    [
      "a run in error",
      { report: report({ progress: { phase: "error", done: 3, total: 3, failed: 2 } }) },
      "Needs attention",
      "2 notes are not synced.",
    ],
    [
      "not enabled, nothing started",
      { screen: screen({ enabled: false }) },
      "Not syncing",
      "Open it to finish setting it up.",
    ],
    ["screen status connecting", { screen: screen({ status: "connecting" }) }, "Syncing…", undefined],
    ["synced with a move waiting to be sent", { report: report({ movesWaiting: true }) }, "Syncing…", undefined],
    [
      "screen status error",
      { screen: screen({ status: "error" }) },
      "Not syncing",
      "Something went wrong. It tries again shortly.",
    ],
    ["background, no report", {}, "Checking…", undefined],
    [
      "background no-access",
      { report: report({ channel: "no-access" }) },
      "Not syncing",
      "The server refused access. Checking whether it is still shared with you.",
    ],
    [
      "fleet waiting",
      { fleet: { kind: "waiting" } },
      "Waiting its turn",
      "Other channels are syncing first. This one starts when one finishes.",
    ],
    [
      "fleet second copy",
      { fleet: { kind: "second-folder", syncingFolder: "/a" } },
      "Not synced",
      "A second copy. This channel syncs from /a.",
    ],
    [
      "fleet not stamped",
      { fleet: { kind: "not-synced", reason: "not stamped for its channel" } },
      "Not syncing",
      "Open it to finish setting it up.",
    ],
    [
      "fleet other reason",
      { fleet: { kind: "not-synced", reason: "disk" } },
      "Not syncing",
      "Something went wrong. It tries again shortly.",
    ],
    [
      "offline and retrying",
      { online: false, report: report({ channel: "error" }) },
      "Offline",
      "This computer has no network. It syncs when it is back.",
    ],
    ["offline but synced", { online: false, report: report() }, "Synced", undefined],
  ];
  it.each(rows)("%s", (_name, patch, label, detail) => {
    const state = channelState({ folder: "/f", owner: null, online: true, ...patch });
    const shown = stateLabel(state);
    expect([shown.label, shown.detail]).toEqual([label, detail]);
  });

  it("tones, the overall tone and the summary of the others", () => {
    const synced = channelState({ folder: "/f", owner: null, online: true, report: report() });
    const bad = channelState({ folder: "/f", owner: null, online: true, report: report({ tooMany: true }) });
    const busy = channelState({ folder: "/f", owner: null, online: true, fleet: { kind: "waiting" } });
    expect([synced, bad, busy].map(stateTone)).toEqual(["ok", "problem", "busy"]);
    expect(overallTone([synced, busy, bad])).toBe("problem");
    expect(overallTone([synced, busy])).toBe("busy");
    expect(overallTone([synced])).toBeNull();
    expect(othersSummary({ busy: 1, problems: 2 }, { vaultOpen: true })).toBe("2 other channels need attention");
    expect(othersSummary({ busy: 1, problems: 0 }, { vaultOpen: false })).toBe("1 channel syncing");
  });

  it("rows: names, held on-screen folder and sorting by organisation then name", () => {
    const rows = channelRows({
      folders: { v1: "/docs/Zeta", v2: "/docs/alpha", v3: "/docs/Beta" },
      channels: { v1: { orgName: "acme" }, v2: {}, v3: { name: "beta", orgName: "Acme" } },
      owners: { "/docs/Zeta": { key: "k2", email: "bo@example.test" } },
      activeUser: ada,
      onScreenFolder: "/docs/Zeta",
      screen: screen(),
      reports: {},
      fleet: {},
      online: true,
    });
    expect(rows.map((r) => [r.name, r.state.kind])).toEqual([
      ["beta", "checking"],
      ["Zeta", "held"],
      ["alpha", "checking"],
    ]);
  });
});

describe("report read model", () => {
  it.each([
    [40, 5],
    [60, 1],
  ])("a run of %i notes notifies at most %i time(s) in a second of reports", async (total, most) => {
    const clock = new ManualClock();
    const pace = new PaceRunner(1_000, clock.setTimeout, clock.clearTimeout);
    const reports = new ChannelSyncReports(pace, clock.now, clock.setTimeout);
    let heard = 0;
    reports.subscribeReports(() => (heard += 1));
    const owner = {};
    for (let i = 0; i < 20; i += 1) {
      reports.setReport(owner, "/f", { channel: "connecting", progress: uploading(i, total) });
      clock.advance(50);
      await Promise.resolve();
    }
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
    expect(heard).toBeGreaterThan(0);
    expect(heard).toBeLessThanOrEqual(most);
  });

  it("keeps the same snapshot until a change; only the owner drops its report", () => {
    const reports = new ChannelSyncReports(new PaceRunner());
    const me = {};
    reports.setReport(me, "/f", { channel: "error", tooMany: true });
    const snap = reports.reportsSnapshot();
    reports.setReport(me, "/f", { channel: "error" });
    expect(reports.reportsSnapshot()).toBe(snap);
    reports.setReport(me, "/f", { channel: "synced" });
    expect(reports.reportsSnapshot().reports.get("/f")).toMatchObject({ channel: "synced", tooMany: false });
    reports.dropReport({}, "/f");
    expect(reports.reportsSnapshot().reports.has("/f")).toBe(true);
    reports.dropReport(me, "/f");
    expect(reports.reportsSnapshot().reports.size).toBe(0);
  });
});

describe("sync log", () => {
  it("folds repeats within a minute into one entry and starts anew after 61 s", () => {
    let now = 0;
    const log = new SyncLog(200, () => now);
    for (let i = 0; i < 5; i += 1) {
      log.push({ level: "warn", event: "retry", message: "server could not read 1 note(s)" });
      now += 1_000;
    }
    expect(log.entries()).toMatchObject([{ count: 5, at: 4_000 }]);
    now += 61_000;
    log.push({ level: "warn", event: "retry", message: "server could not read 1 note(s)" });
    expect(log.entries().map((e) => e.count)).toEqual([5, undefined]);
  });

  it("drops the oldest beyond its cap and notifies on clear only when it held entries", () => {
    const log = new SyncLog(3);
    let heard = 0;
    log.subscribe(() => (heard += 1));
    for (const m of ["a", "b", "c", "d"]) log.push({ level: "info", event: "e", message: m });
    expect(log.entries().map((e) => e.message)).toEqual(["b", "c", "d"]);
    log.clear();
    log.clear();
    expect(heard).toBe(5);
  });
});

describe("pace runner", () => {
  it("keeps the latest held update per key and applies them together after a second", async () => {
    const clock = new ManualClock();
    const pace = new PaceRunner(1_000, clock.setTimeout, clock.clearTimeout);
    const applied: string[] = [];
    pace.run("k", () => applied.push("first"), true);
    pace.run("k", () => applied.push("second"), true);
    pace.runAsync("p", async () => () => applied.push("prepared"), true);
    pace.run("now", () => applied.push("now"), false);
    expect(applied).toEqual(["now"]);
    expect(pace.held()).toEqual(["k", "p"]);
    clock.advance(1_000);
    await vi.waitFor(() => expect(applied).toEqual(["now", "second", "prepared"]), { timeout: 10_000 });
  });
});

describe("start-up marks", () => {
  it("takes each mark once and hands the early lines to the sink", () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    bootMark("one-test-mark");
    bootMark("one-test-mark");
    const lines: string[] = [];
    attachBootSink((line) => lines.push(line));
    bootMark("another-test-mark");
    expect(lines.filter((l) => l.startsWith("[boot] one-test-mark +"))).toHaveLength(1);
    expect(lines.at(-1)).toMatch(/^\[boot\] another-test-mark \+\d+ms$/);
    info.mockRestore();
  });
});

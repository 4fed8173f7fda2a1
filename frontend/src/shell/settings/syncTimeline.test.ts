// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { SyncLogEntry } from "../../sync/syncLog";
import { dayLabel, timelineSteps, timelineView } from "./syncTimeline";

const NOW = new Date(2026, 11, 18, 9, 30).getTime();
const at = (day: number, hour: number) => new Date(2026, 11, day, hour, 5).getTime();
const entry = (level: SyncLogEntry["level"], when: number, message: string = level): SyncLogEntry => ({
  at: when,
  level,
  event: "e",
  message,
  docId: null,
  path: null,
});

describe("timeline", () => {
  it.each([
    [at(18, 0), "Today"],
    [at(17, 23), "Yesterday"],
    [at(17, 0), "Yesterday"],
    [at(16, 12), "16 Dec"],
    [new Date(2026, 0, 3, 8).getTime(), "3 Jan"],
  ])("labels the day of %s as %s", (when, label) => {
    expect(dayLabel(when, NOW)).toBe(label);
  });

  const log = [entry("info", at(16, 8)), entry("error", at(18, 9)), entry("warn", at(17, 8)), entry("info", at(18, 7))];

  it.each([
    [
      "all",
      [
        ["Today", ["error", "info"]],
        ["Yesterday", ["warn"]],
        ["16 Dec", ["info"]],
      ],
    ],
    [
      "warn",
      [
        ["Today", ["error"]],
        ["Yesterday", ["warn"]],
      ],
    ],
    ["error", [["Today", ["error"]]]],
  ] as const)("at level %s shows newest first, grouped by day", (level, days) => {
    const view = timelineView(log, level, 100, NOW);
    expect(view.days.map((d) => [d.label, d.entries.map((e) => e.message)])).toEqual(days);
  });

  it("keeps entries of the same moment newest first", () => {
    const same = [entry("info", NOW, "first"), entry("info", NOW, "second")];
    expect(timelineView(same, "all", 6, NOW).days[0]!.entries.map((e) => e.message)).toEqual(["second", "first"]);
  });

  it("cuts to the limit but counts every entry at the level", () => {
    const view = timelineView(log, "all", 2, NOW);
    expect(view.total).toBe(4);
    expect(view.days.flatMap((d) => d.entries.map((e) => e.message))).toEqual(["error", "info"]);
  });

  it.each([
    [6, 6, []],
    [7, 6, ["Show all 7"]],
    [150, 100, ["Show older", "Show less"]],
    [150, 200, ["Show less"]],
  ])("with %i entries and %i shown offers %j", (total, limit, labels) => {
    expect(timelineSteps(total, limit).map((s) => s.label)).toEqual(labels);
  });

  it("steps: show all goes to 100, older adds 100, less returns to 6", () => {
    expect(timelineSteps(500, 6)[0]!.limit).toBe(100);
    expect(timelineSteps(500, 100).map((s) => s.limit)).toEqual([200, 6]);
  });
});

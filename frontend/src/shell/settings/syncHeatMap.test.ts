// @vitest-environment node
import { describe, expect, it } from "vitest";
import { activityLine, dayLevel, heatMap } from "./syncHeatMap";

describe("the activity heat map", () => {
  it("lays the days out a column per week, Sunday first, with today last and titled", () => {
    // Wednesday 4 March 2026; ten days back is Sunday 22 February.
    const map = heatMap([1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4], new Date(2026, 2, 4, 15, 30))!;
    expect(map.columns).toBe(2);
    expect(map.cells[0]).toMatchObject({ row: 0, column: 0, level: 1, title: "Sun 22 Feb · 1 note" });
    expect(map.cells[6]).toMatchObject({ row: 6, column: 0, title: "Sat 28 Feb · 0 notes", level: 0 });
    const today = map.cells[10];
    expect(today).toMatchObject({ row: 3, column: 1, today: true, level: 4, title: "Today · 4 notes" });
    expect(map.cells.filter((c) => c.today)).toHaveLength(1);
    // February's label in the first column gives way to March's in the next.
    expect(map.months).toEqual([{ column: 1, label: "Mar" }]);
  });

  it("starts a week part-way when the first day is not a Sunday", () => {
    // Friday 6 March 2026 back to Thursday 26 February: the first column starts on row 4.
    const map = heatMap([0, 0, 0, 0, 0, 0, 0, 0, 0], new Date(2026, 2, 6))!;
    expect(map.cells[0]).toMatchObject({ row: 4, column: 0 });
    expect(map.cells[8]).toMatchObject({ row: 5, column: 1, today: true });
    expect(map.columns).toBe(2);
  });

  it("names the first column's month until one starting less than two columns later replaces it", () => {
    // 371 days to 4 January 2026 start on Monday 30 December 2024; January starts in that column.
    const map = heatMap(new Array(371).fill(0), new Date(2026, 0, 4))!;
    expect(map.columns).toBe(54);
    expect(map.months.slice(0, 2)).toEqual([
      { column: 0, label: "Jan" },
      { column: 4, label: "Feb" },
    ]);
    expect(map.months.at(-1)).toEqual({ column: 52, label: "Jan" });
    // Without a month start close by, the first column keeps its own.
    expect(heatMap(new Array(20).fill(0), new Date(2026, 2, 25))!.months).toEqual([{ column: 0, label: "Mar" }]);
  });

  it.each([
    [0, 8, 0],
    [1, 8, 1],
    [2, 8, 1],
    [3, 8, 2],
    [4, 8, 2],
    [6, 8, 3],
    [7, 8, 4],
    [8, 8, 4],
  ])("a day of %i notes against a peak of %i is level %i", (count, peak, level) => {
    expect(dayLevel(count, peak)).toBe(level);
  });

  it("has no map without per-day counts, and words the week and month", () => {
    expect(heatMap(undefined, new Date())).toBeNull();
    expect(heatMap([], new Date())).toBeNull();
    expect(activityLine(1, 1_204)).toBe("1 note edited in the last 7 days · 1,204 in 30 days");
    expect(activityLine(0, 2)).toBe("0 notes edited in the last 7 days · 2 in 30 days");
  });
});

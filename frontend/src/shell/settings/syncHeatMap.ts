/**
 * The Sync page's activity: the line of notes edited in the last 7 and 30 days, and the heat map
 * of the host's per-day counts (oldest first, the last one today) laid out one column per week,
 * Sunday to Saturday, with month labels, each day's level by its share of the busiest day.
 */

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

const notes = (n: number) => `${n.toLocaleString("en-US")} ${n === 1 ? "note" : "notes"}`;

/** "{n} note(s) edited in the last 7 days · {m} in 30 days". */
export const activityLine = (last7: number, last30: number) =>
  `${notes(last7)} edited in the last 7 days · ${last30.toLocaleString("en-US")} in 30 days`;

/** A day's level: 0 for none, else 1 to 4 by its share of the peak day. */
export function dayLevel(count: number, peak: number): 0 | 1 | 2 | 3 | 4 {
  if (count <= 0 || peak <= 0) return 0;
  const share = count / peak;
  if (share <= 0.25) return 1;
  if (share <= 0.5) return 2;
  if (share <= 0.75) return 3;
  return 4;
}

export interface HeatCell {
  /** Row: 0 Sunday … 6 Saturday. */
  row: number;
  column: number;
  count: number;
  level: 0 | 1 | 2 | 3 | 4;
  today: boolean;
  title: string;
}

export interface HeatMap {
  columns: number;
  cells: HeatCell[];
  /** Month names at the column where the month starts. */
  months: { column: number; label: string }[];
}

/**
 * Lays out `days` (oldest first, the last being the day of `today`, a local date) as a heat map;
 * null when there is no per-day data.
 */
export function heatMap(days: readonly number[] | null | undefined, today: Date): HeatMap | null {
  if (!Array.isArray(days) || days.length === 0) return null;
  const counts = days.map((d) => (typeof d === "number" && Number.isFinite(d) && d > 0 ? d : 0));
  const peak = Math.max(...counts);
  const last = new Date(today.getFullYear(), today.getMonth(), today.getDate());
  // Local calendar days: a date is built from its parts, so a change of clocks moves no cell.
  const dateAt = (i: number) => new Date(last.getFullYear(), last.getMonth(), last.getDate() - (counts.length - 1 - i));
  const lead = dateAt(0).getDay();
  const cells: HeatCell[] = [];
  const months: { column: number; label: string }[] = [];
  counts.forEach((count, i) => {
    const date = dateAt(i);
    const slot = lead + i;
    const column = Math.floor(slot / 7);
    const isToday = i === counts.length - 1;
    // The first column names its month too, until a month that starts right after replaces it.
    if (date.getDate() === 1 || i === 0) {
      const label = { column, label: MONTHS[date.getMonth()] };
      // A label less than two columns after the previous one takes its place.
      if (months.length > 0 && column - months[months.length - 1].column < 2) months[months.length - 1] = label;
      else months.push(label);
    }
    const day = isToday ? "Today" : `${WEEKDAYS[date.getDay()]} ${date.getDate()} ${MONTHS[date.getMonth()]}`;
    cells.push({
      row: slot % 7,
      column,
      count,
      level: dayLevel(count, peak),
      today: isToday,
      title: `${day} · ${notes(count)}`,
    });
  });
  return { columns: Math.floor((lead + counts.length - 1) / 7) + 1, cells, months };
}

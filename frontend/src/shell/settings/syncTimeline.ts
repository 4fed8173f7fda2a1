/**
 * The Sync page's timeline of what the sync layer has done since launch: the log newest first,
 * filtered by level, cut to a shown count and grouped by local day.
 */
import type { SyncLogEntry, SyncLogLevel } from "../../sync/syncLog";

export type TimelineLevel = "all" | "warn" | "error";

/** How many entries show before "Show all", and how many each further step adds. */
export const TIMELINE_FIRST = 6;
export const TIMELINE_STEP = 100;

const LEVELS: Record<TimelineLevel, readonly SyncLogLevel[]> = {
  all: ["info", "warn", "error"],
  warn: ["warn", "error"],
  error: ["error"],
};

export const LEVEL_DOTS: Record<SyncLogLevel, string> = { error: "Error", warn: "Warning", info: "Info" };

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

const dayStart = (ms: number) => new Date(ms).setHours(0, 0, 0, 0);

/** "Today", "Yesterday" or "{day} {Mon}" for the local day holding `at`. */
export function dayLabel(at: number, now: number): string {
  const day = dayStart(at);
  const today = dayStart(now);
  if (day === today) return "Today";
  if (day === dayStart(today - 12 * 3_600_000)) return "Yesterday";
  const d = new Date(at);
  return `${d.getDate()} ${MONTHS[d.getMonth()]}`;
}

/** The local time of an entry as HH:MM. */
export function clockTime(at: number): string {
  const d = new Date(at);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}

export interface TimelineView {
  /** Entries at the chosen level. */
  total: number;
  days: { label: string; entries: SyncLogEntry[] }[];
}

/** The entries at `level`, newest first, the first `limit` of them grouped by day. */
export function timelineView(
  entries: readonly SyncLogEntry[],
  level: TimelineLevel,
  limit: number,
  now: number,
): TimelineView {
  // The log is oldest first: reversed, entries of the same millisecond keep newest first too.
  const kept = entries
    .filter((e) => LEVELS[level].includes(e.level))
    .reverse()
    .sort((a, b) => b.at - a.at);
  const days: TimelineView["days"] = [];
  for (const entry of kept.slice(0, limit)) {
    const label = dayLabel(entry.at, now);
    const last = days[days.length - 1];
    if (last?.label === label) last.entries.push(entry);
    else days.push({ label, entries: [entry] });
  }
  return { total: kept.length, days };
}

/** The buttons under the timeline for `total` entries with `limit` shown, with the limit each sets. */
export function timelineSteps(total: number, limit: number): { label: string; limit: number }[] {
  if (limit <= TIMELINE_FIRST)
    return total > TIMELINE_FIRST ? [{ label: `Show all ${total}`, limit: TIMELINE_STEP }] : [];
  const steps = total > limit ? [{ label: "Show older", limit: limit + TIMELINE_STEP }] : [];
  return [...steps, { label: "Show less", limit: TIMELINE_FIRST }];
}

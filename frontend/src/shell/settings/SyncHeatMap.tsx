/**
 * The Sync page's activity: notes edited in the last 7 and 30 days, and a heat map of the notes
 * edited each day (a column per week, Sunday at the top), today marked, with its legend.
 */
import { useMemo } from "react";
import { activityLine, heatMap } from "./syncHeatMap";
import "./syncSections.css";

export interface ActivityStats {
  activity?: { modifiedLast7d?: number; modifiedLast30d?: number; days?: number[] };
}

const DAY_LABELS = ["", "Mon", "", "Wed", "", "Fri", ""];

export function SyncActivity(props: { stats: ActivityStats | null; now: number }) {
  const activity = props.stats?.activity;
  // The layout moves only with the counts or the day, not with every tick of the page's clock.
  const day = new Date(props.now).toDateString();
  const map = useMemo(() => heatMap(activity?.days, new Date(day)), [activity?.days, day]);
  if (props.stats === null) return null;
  const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  return (
    <section className="settings-section sync-activity" aria-labelledby="sync-activity-heading">
      <h3 id="sync-activity-heading">Activity</h3>
      <p>{activityLine(num(activity?.modifiedLast7d), num(activity?.modifiedLast30d))}</p>
      {map === null ? (
        <p className="muted">No per-day activity is available for this channel.</p>
      ) : (
        <>
          <div
            className="sync-heat"
            role="img"
            aria-label="Notes edited each day, one column per week"
            // A year of weeks can be wider than the window: it scrolls, so the keyboard reaches it.
            tabIndex={0}
            style={{ gridTemplateColumns: `auto repeat(${map.columns}, var(--heat-cell))` }}
          >
            {map.months.map((m, i) => (
              // A month's name spans the weeks up to the next month's, so it never runs over it or
              // past the last week.
              <span
                key={`m${m.column}`}
                className="sync-heat-month"
                style={{
                  gridColumn: `${m.column + 2} / ${(map.months[i + 1]?.column ?? map.columns) + 2}`,
                  gridRow: 1,
                }}
              >
                {m.label}
              </span>
            ))}
            {DAY_LABELS.map((label, row) =>
              label === "" ? null : (
                <span key={label} className="sync-heat-day" style={{ gridColumn: 1, gridRow: row + 2 }}>
                  {label}
                </span>
              ),
            )}
            {map.cells.map((c) => (
              <span
                key={`${c.column}-${c.row}`}
                className={c.today ? "sync-heat-cell today" : "sync-heat-cell"}
                data-level={c.level}
                title={c.title}
                style={{ gridColumn: c.column + 2, gridRow: c.row + 2 }}
              />
            ))}
          </div>
          <p className="sync-heat-legend" aria-hidden="true">
            Less
            {[0, 1, 2, 3, 4].map((level) => (
              <span key={level} className="sync-heat-cell" data-level={level} />
            ))}
            More
          </p>
        </>
      )}
    </section>
  );
}

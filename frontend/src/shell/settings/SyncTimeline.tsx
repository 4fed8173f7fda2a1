/**
 * The Sync page's timeline: the on-screen session's sync log, re-read on each change notice,
 * with level chips and a growing number of shown entries.
 */
import { useEffect, useState } from "react";
import type { SyncLogEntry } from "../../sync/syncLog";
import { useAppStore } from "../common/storeContext";
import { clockTime, LEVEL_DOTS, TIMELINE_FIRST, timelineSteps, timelineView, type TimelineLevel } from "./syncTimeline";

/** The entries of the on-screen session's sync log, kept current. */
function useSyncLog(): SyncLogEntry[] {
  const sync = useAppStore().parts.screenSync;
  const read = () => sync.syncLog?.().entries() ?? [];
  const [entries, setEntries] = useState(read);
  useEffect(() => {
    setEntries(read());
    return sync.onSyncLog?.(() => setEntries(read()));
    // `read` only reads `sync`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sync]);
  return entries;
}

const CHIPS: { level: TimelineLevel; label: string }[] = [
  { level: "all", label: "All" },
  { level: "warn", label: "Warnings" },
  { level: "error", label: "Errors" },
];

/** The timeline section; a line's path opens the note checker on it. */
export function SyncTimeline(props: { now: number; onPath(path: string): void }) {
  const entries = useSyncLog();
  const [level, setLevel] = useState<TimelineLevel>("all");
  const [limit, setLimit] = useState(TIMELINE_FIRST);
  const view = timelineView(entries, level, limit, props.now);
  return (
    <section className="settings-section sync-timeline" aria-labelledby="sync-timeline-heading">
      <h3 id="sync-timeline-heading">Timeline</h3>
      <p>What the sync layer has done since this app launched.</p>
      <div className="settings-actions" role="group" aria-label="Timeline level">
        {CHIPS.map((chip) => (
          <button
            key={chip.level}
            type="button"
            aria-pressed={level === chip.level}
            onClick={() => {
              setLevel(chip.level);
              setLimit(TIMELINE_FIRST);
            }}
          >
            {chip.label}
          </button>
        ))}
      </div>
      {view.total === 0 ? (
        <p className="muted">{entries.length === 0 ? "Nothing yet this session." : "Nothing at this level."}</p>
      ) : (
        view.days.map((day) => (
          <div key={day.label} className="sync-timeline-day">
            <h4>{day.label}</h4>
            <ul>
              {day.entries.map((e, i) => (
                <li key={`${e.at}-${i}`} data-level={e.level}>
                  <time>{clockTime(e.at)}</time> <span className="sync-timeline-dot">{LEVEL_DOTS[e.level]}</span>{" "}
                  <span>{e.message}</span>
                  {e.count !== undefined && e.count > 1 ? (
                    <span title={`Happened ${e.count} times within a minute`}> ×{e.count}</span>
                  ) : null}
                  {e.path !== null ? (
                    <>
                      {" "}
                      <button type="button" className="settings-link" onClick={() => props.onPath(e.path!)}>
                        {e.path}
                      </button>
                    </>
                  ) : null}
                </li>
              ))}
            </ul>
          </div>
        ))
      )}
      {timelineSteps(view.total, limit).map((step) => (
        <button key={step.label} type="button" onClick={() => setLimit(step.limit)}>
          {step.label}
        </button>
      ))}
    </section>
  );
}

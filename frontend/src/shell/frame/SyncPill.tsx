/** The sync pill: a few words on whether the note on screen and its channel are in step. */
import { useEffect, useState, useSyncExternalStore } from "react";
import { useShallow } from "zustand/react/shallow";
import { onSaveCountsChange, stuckSaveCount } from "../../bridge/saveNotices";
import { notify } from "../../bridge/notices";
import { pillInputsOf, runPercent, syncPillAction, syncPillLabel, syncPillTone } from "./syncPill";
import { useApp, useAppStore } from "../common/storeContext";

export function SyncPill() {
  const store = useAppStore();
  const diskFailures = useSyncExternalStore(onSaveCountsChange, stuckSaveCount);
  const inputs = { ...useApp(useShallow(pillInputsOf)), diskFailures };
  const { pending, progress, noteOpen } = inputs;
  const [now, setNow] = useState(() => Date.now());
  const label = syncPillLabel(inputs, now);
  const ages = label.startsWith("Synced · ");
  useEffect(() => {
    if (!ages) return;
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(timer);
  }, [ages]);
  const idle = progress === null || progress.phase === "idle";
  if (!noteOpen && idle && diskFailures === 0) return null;
  const tone = syncPillTone(inputs);
  const running = tone === "connecting" && progress !== null;
  const percent = runPercent(progress?.done, progress?.total);
  // A bar during a run, and while changes wait to go: a tick beside "Syncing…" would say both.
  const barred = running || (tone === "synced" && pending);
  const action = syncPillAction(inputs);
  return (
    <div
      className={`sync-pill sync-badge tone-${tone}${pending ? " pending" : ""}`}
      title={running ? `${progress.done ?? 0} of ${progress.total ?? 0} notes · ${percent}%` : undefined}
    >
      {barred ? (
        <progress
          className="sync-pill-bar"
          max={100}
          value={progress === null ? undefined : percent}
          aria-hidden="true"
        />
      ) : (
        <span className="sync-pill-mark" aria-hidden="true">
          {tone === "synced" ? "✓" : tone === "read-only" ? "🔒" : "•"}
        </span>
      )}
      <span className="sync-pill-label">{label}</span>
      {action?.kind === "see-why" ? (
        <button type="button" title={action.title} onClick={() => store.getState().requestSettings("health")}>
          See why
        </button>
      ) : action?.kind === "sync-now" ? (
        <button
          type="button"
          title={action.title}
          onClick={() =>
            void store
              .getState()
              .syncNow()
              .catch((error: unknown) => notify(error instanceof Error ? error.message : String(error), "error"))
          }
        >
          Sync now
        </button>
      ) : null}
    </div>
  );
}

/** The sync pill: a few words on whether the note on screen and its channel are in step. */
import { useEffect, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { pillInputsOf, runPercent, syncPillLabel, syncPillTone } from "./syncPill";
import { useApp, useAppStore } from "./storeContext";

export function SyncPill() {
  const store = useAppStore();
  const inputs = useApp(useShallow(pillInputsOf));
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
  if (!noteOpen && idle) return null;
  const tone = syncPillTone(inputs);
  const running = tone === "connecting" && progress !== null;
  const percent = runPercent(progress?.done, progress?.total);
  const failedRun = progress?.phase === "error";
  const failed = Number(progress?.failed ?? 0);
  return (
    <div
      className={`sync-pill sync-badge tone-${tone}${pending ? " pending" : ""}`}
      title={running ? `${progress.done ?? 0} of ${progress.total ?? 0} notes · ${percent}%` : undefined}
    >
      {running ? (
        <progress className="sync-pill-bar" max={100} value={percent} aria-hidden="true" />
      ) : (
        <span className="sync-pill-mark" aria-hidden="true">
          {tone === "synced" ? "✓" : tone === "read-only" ? "🔒" : "•"}
        </span>
      )}
      <span className="sync-pill-label">{label}</span>
      {failedRun ? (
        <button
          type="button"
          title={
            failed > 0
              ? `${failed} notes didn't sync. Open Sync status to see why`
              : "Sync didn't finish. Open Sync status to see why"
          }
          onClick={() => store.getState().requestSettings("health")}
        >
          See why
        </button>
      ) : null}
    </div>
  );
}

/**
 * The sync dot of a rail or column tile, and the store's sync facts the tiles read it from.
 */
import { useMemo } from "react";
import type { SyncDot, SyncFacts } from "../../store/channelSyncDots";
import { useApp } from "../common/storeContext";

/** The store's sync facts, re-read only when one of them changes. */
export function useSyncFacts(): SyncFacts {
  const authStatus = useApp((s) => s.authStatus);
  const syncEnabled = useApp((s) => s.syncEnabled);
  const syncStarting = useApp((s) => s.syncStarting);
  const syncStatus = useApp((s) => s.syncStatus);
  const syncProgress = useApp((s) => s.syncProgress);
  const vault = useApp((s) => s.vault);
  const channelReports = useApp((s) => s.channelReports);
  const fleetStates = useApp((s) => s.fleetStates);
  return useMemo(
    () => ({ authStatus, syncEnabled, syncStarting, syncStatus, syncProgress, vault, channelReports, fleetStates }),
    [authStatus, syncEnabled, syncStarting, syncStatus, syncProgress, vault, channelReports, fleetStates],
  );
}

/** The dot itself: its tone as a class; the tile's label carries its words. */
export function TileSyncDot({ dot }: { dot: SyncDot | null }) {
  if (dot === null) return null;
  return <span className={`tile-sync-dot ${dot.tone}`} aria-hidden="true" />;
}

/**
 * The tray's text: the line that sums up sync for the channel on screen, then how many of the
 * channels syncing in the background need attention or are syncing.
 */
import { folderSyncState, type SyncFacts } from "../../store/channelSyncDots";
import { countStates, othersSummary, type DisplayState } from "../../sync/channelSyncState";
import { pillInputsOf, syncPillLabel as pillLabel, type PillFacts } from "./syncPill";
import { syncPillLabel } from "./syncPillLabel";

/** The display states of the background channels: every folder a report or the fleet names, but the one on screen. */
export function backgroundStates(s: SyncFacts): DisplayState[] {
  const folders = new Set([...Object.keys(s.channelReports), ...Object.keys(s.fleetStates)]);
  if (s.vault !== null) folders.delete(s.vault.path);
  return [...folders].map((folder) => folderSyncState(s, folder));
}

/**
 * The text the tray shows at `now` (the pill's label can carry the age of the last sync);
 * `diskFailures` counts the notes whose saves keep failing.
 */
export function trayText(s: SyncFacts & PillFacts, now: number, diskFailures = 0): string {
  const vaultOpen = s.vault !== null;
  return syncPillLabel({
    vaultOpen,
    signedOut: s.authStatus === "signed-out",
    pillLabel: pillLabel(pillInputsOf(s, diskFailures), now),
    others: othersSummary(countStates(backgroundStates(s)), { vaultOpen }),
  });
}

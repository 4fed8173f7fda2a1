/**
 * The other channels of this computer on the Sync page: each channel with a folder here but the one
 * on screen, with its workspace, its sync state and, for a problem, what is wrong, under a summary
 * of how many need attention or are syncing. Nothing shows when no other channel is here.
 */
import { boundFolders } from "../../store/boundFolders";
import { syncRows } from "../../store/channelSyncDots";
import { countStates, othersSummary, stateLabel, stateTone, type DisplayState } from "../../sync/channelSyncState";
import { useApp } from "../common/storeContext";
import { useSyncFacts } from "../rail/TileSyncDot";

interface OtherChannel {
  folder: string;
  name: string;
  workspace: string | null;
  state: DisplayState;
}

/** The channels with a folder on this computer for the active server, the one on screen left out. */
export function useOtherChannels(): OtherChannel[] {
  const s = useSyncFacts();
  const serverUrl = useApp((s) => s.serverUrl);
  const vaults = useApp((s) => s.vaults);
  const channels = Object.fromEntries(vaults.map((v) => [v.id, v]));
  return syncRows(s, { folders: boundFolders(serverUrl), channels, owners: {}, activeUser: null })
    .filter((row) => !row.onScreen)
    .map((row) => ({ folder: row.folder, name: row.name, workspace: row.orgName, state: row.state }));
}

/** The section's summary line. */
function othersLine(others: OtherChannel[]): string {
  return (
    othersSummary(countStates(others.map((o) => o.state)), { vaultOpen: true }) ??
    "Each syncs in the background, as the account its folder belongs to. All are synced."
  );
}

export function SyncOtherChannels({ others }: { others: OtherChannel[] }) {
  if (others.length === 0) return null;
  return (
    <section className="settings-section" aria-labelledby="other-channels-heading">
      <h3 id="other-channels-heading">Other channels on this computer</h3>
      <p className="muted">{othersLine(others)}</p>
      <ul className="sync-other-channels">
        {others.map((o) => {
          const words = stateLabel(o.state);
          const problem = stateTone(o.state) === "problem";
          return (
            <li key={o.folder}>
              <strong>{o.name}</strong>
              {o.workspace ? ` · ${o.workspace}` : ""} <span className="settings-hint">{words.label}</span>
              {problem && words.detail ? <p className="settings-hint">{words.detail}</p> : null}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

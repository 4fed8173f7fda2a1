/** The sidebar's header: the workspace the channel on screen belongs to, its name and its sync chip. */
import { listedOnScreen } from "../store/boundFolders";
import { useApp, useAppStore } from "./storeContext";
import {
  columnCollapsed,
  columnKey,
  railCollapsed,
  setColumnCollapsed,
  setRailCollapsed,
  useRailLayout,
} from "./railLayout";

export function SidebarHeader() {
  const store = useAppStore();
  const vault = useApp((s) => s.vault);
  const switching = useApp((s) => s.switchingVault);
  const listed = useApp((s) => listedOnScreen(s));
  const synced = useApp((s) => s.openFolderIsSynced);
  const status = useApp((s) => s.syncStatus);
  const server = useApp((s) => s.serverUrl);
  useRailLayout();
  if (vault === null) return null;
  const column = listed === null ? null : columnKey(server, listed.orgId);
  const name = switching?.name ?? listed?.name ?? vault.name;
  const chip =
    synced === true
      ? { text: status === "synced" ? "In sync" : status, tone: status === "synced" ? "ok" : "busy" }
      : { text: "Kept on this computer", tone: "idle" };
  return (
    <div className={`sidebar-header${switching ? " is-switching" : ""}`}>
      <div className="sidebar-workspace">
        {railCollapsed() ? (
          <button type="button" title="Show workspaces (Ctrl+Alt+O)" onClick={() => setRailCollapsed(false)}>
            Show workspaces
          </button>
        ) : null}
        {column !== null && columnCollapsed(column) ? (
          <button type="button" title="Show channels (Ctrl+Alt+V)" onClick={() => setColumnCollapsed(column, false)}>
            Show channels
          </button>
        ) : null}
        {listed?.orgName ?? "On this computer"}
      </div>
      {listed === null ? <p className="sidebar-note">On this computer only, not linked to a workspace.</p> : null}
      <div className="sidebar-channel">
        <span className="sidebar-channel-name">{name}</span>
        <button
          type="button"
          className="sidebar-settings"
          aria-label="Channel settings"
          title="Channel settings"
          onClick={() => store.getState().requestSettings("general")}
        >
          ⚙
        </button>
      </div>
      <button
        type="button"
        className={`sync-chip tone-${chip.tone}`}
        onClick={() => store.getState().requestSettings("health")}
      >
        {chip.text}
      </button>
    </div>
  );
}

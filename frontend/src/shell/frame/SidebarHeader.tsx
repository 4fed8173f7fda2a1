/**
 * The sidebar's header: the workspace the channel on screen belongs to (its menu button, or the
 * local workspace's name), a note on where the channel lives, its name and its sync chip.
 */
import { useEffect, useRef, useState } from "react";
import { openUrl } from "../../native/shellHelpers";
import { listedOnScreen } from "../../store/boundFolders";
import { folderSyncState } from "../../store/channelSyncDots";
import { stateLabel, stateTone } from "../../sync/channelSyncState";
import { dialogSlot } from "../dialogs/dialogSlot";
import { lastKeptHere, readKeptHere } from "../common/keptChanges";
import { leaveFromMenu } from "../dialogs/LeaveWorkspaceSlot";
import type { MenuAnchor } from "../menus/menuPlacement";
import { platformOf } from "../common/platform";
import {
  columnCollapsed,
  columnKey,
  railCollapsed,
  setColumnCollapsed,
  setRailCollapsed,
  useRailLayout,
} from "../rail/railLayout";
import { keptWorkspaceOf, readKeptWorkspaces, type KeptWorkspace } from "../settings/settingsPickers";
import { ShellMenu } from "../menus/ShellMenu";
import { shortcutLabel } from "../keys/shortcuts";
import { useApp, useAppStore } from "../common/storeContext";
import { useSyncFacts } from "../rail/TileSyncDot";
import { workspaceMenuEntries } from "../rail/WorkspaceRail";

const ROLE_WORDS: Record<string, string> = { owner: "Owner", admin: "Admin", guest: "Guest" };

const hostOf = (url: string) => {
  try {
    return new URL(url).host;
  } catch {
    return "";
  }
};

/**
 * The workspaces kept on this computer, from the last answer on and read again when the channel on
 * screen changes: started empty, the header said a kept channel was linked to no workspace, with a
 * line and a button more, and its name and buttons moved up as the answer came.
 */
function useKeptHere(path: string | null): KeptWorkspace[] {
  const [kept, setKept] = useState(() => readKeptWorkspaces(lastKeptHere()));
  useEffect(() => {
    if (path === null) return;
    let live = true;
    readKeptHere()
      .then((answer) => live && setKept(readKeptWorkspaces(answer)))
      .catch(() => live && setKept([]));
    return () => {
      live = false;
    };
  }, [path]);
  return kept;
}

/** What the header's chip says: kept here, in sync, or the channel's display state. */
function chipOf(synced: boolean, state: ReturnType<typeof folderSyncState>) {
  if (!synced) return { text: "Kept on this computer", tone: "idle", title: undefined };
  if (state.kind === "synced") return { text: "In sync", tone: "ok", title: undefined };
  const words = stateLabel(state);
  return {
    text: words.label,
    tone: stateTone(state),
    title: words.detail ? `${words.label}. ${words.detail}` : undefined,
  };
}

export function SidebarHeader() {
  const store = useAppStore();
  const vault = useApp((s) => s.vault);
  const switching = useApp((s) => s.switchingVault);
  const listed = useApp((s) => listedOnScreen(s));
  const synced = useApp((s) => s.openFolderIsSynced);
  const server = useApp((s) => s.serverUrl);
  const org = useApp((s) => s.organizations.find((o) => o.id === listedOnScreen(s)?.orgId) ?? null);
  const signedIn = useApp((s) => s.authStatus === "signed-in");
  const email = useApp((s) => (s.session?.user as { email?: string } | undefined)?.email ?? null);
  const facts = useSyncFacts();
  // A channel being set up (its folder, its workspace's folder or its download asked for) is named
  // by the channel it will be, and its chip waits until it is.
  const pending = useApp(
    (s) => s.pendingVaultFolder !== null || s.pendingWorkspaceFolder !== null || s.pendingChannelDownload !== null,
  );
  const pendingName = useApp((s) => {
    const download = s.pendingChannelDownload;
    return (
      s.pendingVaultFolder?.vaultName ?? download?.channels.find((c) => c.vaultId === download.targetId)?.name ?? null
    );
  });
  const kept = useKeptHere(vault?.path ?? null);
  const menuButton = useRef<HTMLButtonElement>(null);
  const [menu, setMenu] = useState<MenuAnchor | null>(null);
  useRailLayout();
  if (vault === null) return null;
  const platform = platformOf(navigator.userAgent);
  const column = listed === null ? null : columnKey(server, listed.orgId);
  const name = switching?.name ?? (pending ? (pendingName ?? "Setting up…") : (listed?.name ?? vault.name));
  const local = listed === null ? keptWorkspaceOf(kept, vault.path) : null;
  const workspaceName = org?.name ?? listed?.orgName ?? null;
  const role = String(org?.role ?? "member");
  const chip = chipOf(synced === true, folderSyncState(facts, vault.path));
  const note =
    role === "guest" && listed !== null
      ? "Guest: you see only what is shared with you"
      : listed !== null
        ? null
        : local !== null
          ? "Kept on this computer."
          : "On this computer only, not linked to a workspace.";

  const toggleMenu = () => {
    if (menu !== null) return setMenu(null);
    const box = menuButton.current!.getBoundingClientRect();
    setMenu({ x: box.left, y: box.bottom + 4, flipY: box.top - 4 });
  };
  const linkToWorkspace = () => {
    if (!signedIn) return store.getState().setAuthPrompt("sign-in");
    void store.getState().requestChannelCreation({
      initialOwnerId: store.getState().session?.activeOrganizationId ?? null,
      folder: vault.path,
      name: vault.name,
    });
  };

  return (
    <div className={`sidebar-header${switching ? " is-switching" : ""}`} data-window-drag="">
      <div className="sidebar-workspace">
        {railCollapsed() ? (
          <button
            type="button"
            title={`Show workspaces (${shortcutLabel(platform, "O", { alt: true })})`}
            onClick={() => setRailCollapsed(false)}
          >
            Show workspaces
          </button>
        ) : null}
        {column !== null && columnCollapsed(column) ? (
          <button
            type="button"
            title={`Show channels (${shortcutLabel(platform, "V", { alt: true })})`}
            onClick={() => setColumnCollapsed(column, false)}
          >
            Show channels
          </button>
        ) : null}
        {listed !== null && org !== null ? (
          <span className="sidebar-workspace-place" title={`${org.name} on ${hostOf(server)}`}>
            <button
              ref={menuButton}
              type="button"
              className="workspace-menu-button"
              title={`${org.name}: you in it, and its settings`}
              aria-haspopup="menu"
              aria-expanded={menu !== null}
              onClick={toggleMenu}
            >
              <span className="workspace-menu-name">{org.name}</span>{" "}
              <span className="workspace-menu-word">Workspace</span> <span aria-hidden="true">▾</span>
            </button>
          </span>
        ) : (
          <span>{local?.name ?? workspaceName ?? "On this computer"}</span>
        )}
      </div>
      {note !== null ? (
        <p className="sidebar-note">
          {note}
          {listed === null && local === null ? (
            <>
              {" "}
              <button type="button" className="sidebar-link-workspace" onClick={linkToWorkspace}>
                Link to a workspace
              </button>
            </>
          ) : null}
        </p>
      ) : null}
      <div className="sidebar-channel">
        {/* Keyed by the name, so a new name mounts afresh and slides in. */}
        <span key={name} className="sidebar-channel-name">
          {name}
        </span>
        {switching ? <span className="sidebar-switching" aria-hidden="true" /> : null}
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
      {pending ? null : (
        <button
          type="button"
          className={`sync-chip tone-${chip.tone}`}
          title={chip.title}
          onClick={() => store.getState().requestSettings("health")}
        >
          {chip.text}
        </button>
      )}
      {menu !== null && org !== null ? (
        <ShellMenu
          label={`${org.name} workspace menu`}
          className="ws-menu"
          anchor={menu}
          opener={menuButton.current}
          inside={[menuButton.current]}
          close={() => setMenu(null)}
          entries={[
            { kind: "heading", label: org.name },
            { kind: "note", label: `${email ? `${email} · ` : ""}${ROLE_WORDS[role] ?? "Member"}` },
            ...workspaceMenuEntries(org, server, {
              profile: () => dialogSlot.open({ kind: "profile" }),
              settings: (tab) => dialogSlot.open({ kind: "workspace-settings", tab }),
              openUrl: (url) => void openUrl(url).catch((e) => console.warn("[sidebar] open the website failed", e)),
              leave: () => leaveFromMenu(store.getState(), org.id),
            }),
          ]}
        />
      ) : null}
    </div>
  );
}

/**
 * The workspace the rail marks as current: the one being set up (a switch under way, a workspace
 * folder prompt, a channel download offer or a channel folder prompt), else the open folder's, the
 * active, the last used, else the first listed. The listing is the signed-in one, else the
 * channels known on this computer from before. Reads the store's state and local storage.
 */
import { currentWorkspace, knownWorkspaces, pendingWorkspace } from "../sync/channelPlaces";
import { readKey, readServerMap } from "../sync/storageKeys";
import type { AppState } from "./appStateTypes";
import { boundFolders } from "./boundFolders";
import { knownChannels } from "./knownChannels";

type RailFacts = Pick<
  AppState,
  | "authStatus"
  | "serverUrl"
  | "session"
  | "vault"
  | "vaults"
  | "organizations"
  | "switchingVault"
  | "pendingWorkspaceFolder"
  | "pendingChannelDownload"
  | "pendingVaultFolder"
>;

/** The workspace being switched to, if any. */
export function workspaceSettingUp(s: RailFacts): string | null {
  const download = s.pendingChannelDownload;
  const target = download?.channels.find((c) => c.vaultId === download.targetId);
  const folder = s.pendingVaultFolder;
  return (
    pendingWorkspace({
      switching: s.switchingVault,
      workspaceFolder: s.pendingWorkspaceFolder,
      download: download ? { orgId: download.orgId, name: target?.name ?? "" } : null,
      channelFolder: folder ? { orgId: folder.orgId, name: folder.vaultName } : null,
    })?.orgId ?? null
  );
}

/** The rail's current workspace id, or none. */
export function railWorkspace(s: RailFacts): string | null {
  const kept = knownChannels(s.serverUrl, s.session?.user.id ?? null);
  const keptWorkspaces = kept.map((k) => ({ id: k.orgId }));
  const known = knownWorkspaces({
    signedIn: s.authStatus === "signed-in",
    vaults: s.vaults.map((v) => ({ id: v.id, orgId: v.orgId })),
    workspaces: s.organizations.map((o) => ({ id: o.id })),
    keptVaults: kept.map((k) => ({ id: k.id, orgId: k.orgId })),
    keptWorkspaces,
  });
  const folders = boundFolders(s.serverUrl);
  return currentWorkspace({
    listed: known.workspaces.map((w) => w.id),
    settingUp: workspaceSettingUp(s),
    openPath: s.vault?.path ?? null,
    channelFolders: known.vaults.flatMap((v) => (folders[v.id] ? [{ orgId: v.orgId, path: folders[v.id] }] : [])),
    workspaceFolders: readServerMap("context.orgVaults", s.serverUrl),
    active: s.session?.activeOrganizationId ?? null,
    last: readKey("context.lastVault"),
  });
}

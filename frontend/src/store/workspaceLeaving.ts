/**
 * Leaving a workspace and deleting it on the server: every binding of its channels here is
 * forgotten (their folders detached when the user left), and a channel on screen that was one of
 * them gives way to another of the user's channels with a folder here, or to none. May call the
 * server's leave, delete and session, the folder records, the detaching of a folder, and the
 * store's setActiveOrganization, closeLocalVault and refreshVault.
 */
import { folderExists } from "../native/commands";
import {
  deleteRemoteVault as deleteWorkspaceOnServer,
  getSession,
  leaveVault as leaveWorkspaceOnServer,
} from "../server/endpoints";
import type { ListedVault } from "./appStateTypes";
import { boundFolders } from "./boundFolders";
import { boundHere } from "./boundHere";
import { detachFolder } from "./folderDetach";
import { folderOwnerOf, forgetLastUsed, unbindChannel, writeServerMap } from "./folderRecords";
import { clientOf, serverOf, userIdOf, type FolderWork } from "./folderWork";
import { knownChannels } from "./knownChannels";

/** The store actions that leave or delete a workspace. */
export interface WorkspaceLeavingActions {
  leaveVault(orgId: string): Promise<void>;
  deleteRemoteVault(orgId: string): Promise<unknown>;
}

/** Builds the workspace leaving actions over the shared folder work. */
export function workspaceLeavingActions(w: FolderWork): WorkspaceLeavingActions {
  const { set, get } = w;
  const { folderOf } = boundHere(w);

  /** Forgets every binding of a workspace's channels after leaving or deleting it. */
  async function forgetWorkspace(orgId: string, left: boolean): Promise<void> {
    const server = serverOf(w);
    const listed = get().vaults.filter((v) => v.orgId === orgId);
    const known = knownChannels(server, userIdOf(w)).filter(
      (k) => k.orgId === orgId && !listed.some((v) => v.id === k.id),
    );
    const channels = [...listed, ...known.map((k) => ({ ...k, access: "view" as const }))];
    const onScreen = get().vault?.path ?? null;
    let wasOnScreen = false;
    for (const channel of channels) {
      const path = folderOf(channel.id);
      if (path === undefined) continue;
      if (path === onScreen) wasOnScreen = true;
      unbindChannel(server, channel.id);
      forgetLastUsed(server, channel.id);
      if (left) {
        await detachFolder(w, {
          path,
          vaultId: channel.id,
          vaultName: channel.name,
          orgId,
          orgName: channel.orgName,
          gone: true,
        });
        writeServerMap("context.broughtIn", server, { [channel.id]: null });
      }
    }
    writeServerMap("context.orgVaults", server, { [orgId]: null });
    writeServerMap("context.lastVaultByOrg", server, { [orgId]: null });
    if (left) {
      const session = await getSession(clientOf(w)).catch(() => null);
      if (session !== null) set({ session });
    }
    if (wasOnScreen) {
      const bound = boundFolders(server);
      const me = userIdOf(w);
      let next: ListedVault | undefined;
      for (const v of get().vaults) {
        if (v.orgId === orgId || bound[v.id] === undefined || folderOwnerOf(server, v.id) !== me) continue;
        if ((await folderExists(bound[v.id]).catch(() => false)) !== true) continue;
        next = v;
        break;
      }
      if (next !== undefined) await get().setActiveOrganization(next.orgId, { vaultId: next.id });
      else await get().closeLocalVault();
    }
    void get().refreshVault();
  }

  return {
    async leaveVault(orgId) {
      await leaveWorkspaceOnServer(clientOf(w), orgId);
      await forgetWorkspace(orgId, true);
    },

    async deleteRemoteVault(orgId) {
      const answer = await deleteWorkspaceOnServer(clientOf(w), orgId);
      await forgetWorkspace(orgId, false);
      return answer;
    },
  };
}

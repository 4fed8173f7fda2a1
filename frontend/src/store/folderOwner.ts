/**
 * Whose a channel's folder is on this computer: answering which stored account a shared folder
 * belongs to, and releasing a folder held by an account whose sign-in expired or that is no
 * longer stored here, so that the signed-in one can open it. May call the folder records, the
 * detaching of a folder, and the store's enableSyncForVault, openOrganisation and
 * setActiveOrganization.
 */
import { boundFolders } from "./boundFolders";
import { detachFolder } from "./folderDetach";
import { folderOwnerOf, forgetLastUsed, unbindChannel, writeServerMap } from "./folderRecords";
import { messageOf, serverOf, userIdOf, type FolderWork } from "./folderWork";
import { notify } from "../bridge/notices";
import { closeOnScreen } from "./screenClose";

/** The store actions on a folder's owner. */
export interface FolderOwnerActions {
  answerFolderOwner(accountKey: string): Promise<void>;
  dismissFolderOwnerAsk(): void;
  useHeldFolderAsMe(): Promise<void>;
}

/** Builds the folder owner actions over the shared folder work. */
export function folderOwnerActions(w: FolderWork): FolderOwnerActions {
  const { set, get, accounts } = w;

  return {
    async answerFolderOwner(accountKey) {
      const ask = get().folderOwnerAsk;
      if (ask === null) return;
      const account = accounts.accounts().find((a) => a.key === accountKey);
      if (account === undefined) return;
      writeServerMap("context.folderAccount", serverOf(w), { [ask.vaultId]: account.userId });
      set({ folderOwnerAsk: null });
      if (accountKey === accounts.activeKey()) return get().enableSyncForVault();
      closeOnScreen(w);
      await get().openOrganisation(ask.orgId, accountKey);
    },

    dismissFolderOwnerAsk() {
      set({ folderOwnerAsk: null });
    },

    async useHeldFolderAsMe() {
      const held = get().folderHeldBy;
      if (get().authStatus !== "signed-in") throw new Error("Sign in first.");
      if (held === null) throw new Error("Sign in first.");
      const server = serverOf(w);
      const name = held.vaultName;
      const path = boundFolders(server)[held.vaultId];
      if (path === undefined) throw new Error(`This computer has no folder for ${name} to release.`);
      const owner = folderOwnerOf(server, held.vaultId);
      if (owner === null || owner === userIdOf(w)) throw new Error(`${name}'s folder is not another account's here.`);
      const account = accounts.accounts().find((a) => a.userId === owner);
      if (account !== undefined && account.status !== "expired")
        throw new Error(`${name} belongs to ${account.email}, which is signed in here. Switch to it instead.`);
      const channel = get().vaults.find((v) => v.id === held.vaultId);
      const detached = await detachFolder(w, {
        path,
        vaultId: held.vaultId,
        vaultName: name,
        orgId: held.orgId,
        orgName: channel?.orgName ?? "",
        gone: false,
      });
      if (!detached) throw new Error(`Couldn't release the folder of ${name}. Nothing has changed.`);
      unbindChannel(server, held.vaultId);
      forgetLastUsed(server, held.vaultId);
      set({ folderHeldBy: null });
      try {
        await get().setActiveOrganization(held.orgId, { vaultId: held.vaultId });
      } catch (error) {
        notify(`The folder of ${name} was released, but couldn't be opened: ${messageOf(error)}`, "error");
      }
    },
  };
}

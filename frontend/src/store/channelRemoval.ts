/**
 * Removing a channel from this computer (the app's files in its folder to the Bin, its records
 * forgotten) and deleting a channel for everyone (the copy here kept, or binned when asked), and
 * removing or deleting a local folder. May call the server's delete, the host's bin and delete, the
 * folder records, the detaching of a folder, the closing of the channel on screen, and the store's
 * closeLocalVault and refreshVault.
 */
import {
  binVaultContext,
  broughtInState,
  deleteVault,
  forgetVaultIdentity,
  removeRecentVault,
} from "../native/commands";
import { deleteVaultForEveryone as deleteVaultOnServer } from "../server/endpoints";
import { ApiError } from "../server/serverClient";
import { boundFolders } from "./boundFolders";
import { boundHere } from "./boundHere";
import { detachFolder } from "./folderDetach";
import {
  detachedHere,
  forgetFolderRecords,
  forgetLastUsed,
  forgetSyncedAt,
  serverMap,
  unbindChannel,
  writeDetachedHere,
  writeServerMap,
} from "./folderRecords";
import { clientOf, messageOf, serverOf, type FolderWork } from "./folderWork";
import { notify } from "../bridge/notices";
import { closeIfOnScreen } from "./screenClose";

/** What deleting a channel for everyone did with the copy here. */
export interface DeleteForEveryoneAnswer {
  copy: "kept" | "none" | "binned";
  path: string | null;
  already?: boolean;
  binError?: string;
}

/** The store actions that remove and delete channels and local folders. */
export interface ChannelRemovalActions {
  removeVaultLocally(vaultId: string): Promise<void>;
  deleteVaultForEveryone(vaultId: string, options?: { binOwnCopy?: boolean }): Promise<DeleteForEveryoneAnswer>;
  removeLocalVault(path: string): Promise<void>;
  deleteLocalVault(path: string, options?: { goAhead?: boolean }): Promise<void>;
}

/** Builds the channel removal actions over the shared folder work. */
export function channelRemovalActions(w: FolderWork): ChannelRemovalActions {
  const { get } = w;
  const { folderOf, othersThan } = boundHere(w);

  return {
    async removeVaultLocally(vaultId) {
      const server = serverOf(w);
      const path = folderOf(vaultId);
      if (path !== undefined) {
        await closeIfOnScreen(w, path);
        try {
          const binned = await binVaultContext(path, vaultId);
          if (binned === false)
            notify(
              "Removed from this computer. The files the app keeps in its folder are still there, because their record names another channel or cannot be read.",
              "neutral",
              { ttl: 0 },
            );
        } catch (error) {
          console.warn("[vault] couldn't move a removed vault's .context to the Bin", error);
          notify(
            "Removed from this computer, but the files the app keeps in its folder could not go to the Bin. They are still in the folder.",
            "neutral",
            { ttl: 0 },
          );
        }
        await removeRecentVault(path).catch((error) =>
          console.warn("[vault] couldn't take a removed vault off the recents", error),
        );
      }
      unbindChannel(server, vaultId);
      forgetLastUsed(server, vaultId);
      writeServerMap("context.removedHere", server, { [vaultId]: path ?? new Date().toISOString() });
      writeServerMap("context.broughtIn", server, { [vaultId]: null });
      forgetSyncedAt(server, vaultId);
      if (path !== undefined && !Object.values(boundFolders(server)).includes(path)) forgetFolderRecords(path);
      void get().refreshVault();
    },

    async deleteVaultForEveryone(vaultId, options = {}) {
      const server = serverOf(w);
      let already = false;
      try {
        await deleteVaultOnServer(clientOf(w), vaultId);
      } catch (error) {
        if (!(error instanceof ApiError && error.status === 404)) throw error;
        already = true;
      }
      const channel = get().vaults.find((v) => v.id === vaultId);
      const naming = {
        vaultId,
        vaultName: channel?.name ?? "",
        orgId: channel?.orgId ?? "",
        orgName: channel?.orgName ?? "",
      };
      const path = folderOf(vaultId) ?? null;
      if (path !== null) await closeIfOnScreen(w, path);
      unbindChannel(server, vaultId);
      forgetLastUsed(server, vaultId);
      const removed = serverMap("context.removedHere", server)[vaultId];
      let answer: DeleteForEveryoneAnswer;
      if (already) {
        if (removed?.startsWith("/")) await detachFolder(w, { ...naming, path: removed, gone: false });
        if (path !== null) await detachFolder(w, { ...naming, path, gone: true });
        answer = { copy: path === null ? "none" : "kept", path, already: true };
      } else {
        writeDetachedHere(detachedHere().filter((r) => !(r.vaultId === vaultId && r.gone)));
        if (removed?.startsWith("/")) await forgetVaultIdentity(removed, vaultId).catch(() => {});
        if (path === null) answer = { copy: "none", path };
        else if (options.binOwnCopy) {
          try {
            const own = (await broughtInState(path).catch(() => "unknown")) === "own";
            await deleteVault(path, othersThan(path), own);
            writeDetachedHere(detachedHere().filter((r) => r.path !== path));
            answer = { copy: "binned", path };
          } catch (error) {
            await forgetVaultIdentity(path, vaultId).catch(() => {});
            answer = { copy: "kept", path, binError: messageOf(error) };
          }
        } else {
          await forgetVaultIdentity(path, vaultId).catch((error) =>
            console.warn("[vault] couldn't clear a deleted vault's folder identity", error),
          );
          answer = { copy: "kept", path };
        }
      }
      void get().refreshVault();
      return answer;
    },

    async removeLocalVault(path) {
      if (get().vault?.path === path && !get().syncEnabled) await get().closeLocalVault();
      await removeRecentVault(path);
    },

    async deleteLocalVault(path, options = {}) {
      if (get().vault?.path === path) await get().closeLocalVault();
      await deleteVault(path, othersThan(path), options.goAhead);
      writeDetachedHere(detachedHere().filter((r) => r.path !== path));
    },
  };
}

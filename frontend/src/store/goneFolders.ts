/**
 * Following a channel folder that went away: the folder on screen (the host's `vault-folder-gone`),
 * a background folder the fleet announced gone (looked for where it may have moved), and a
 * background channel the account can no longer reach (its folder is detached and kept).
 */
import { notify } from "../bridge/notices";
import { forgetVaultSaves } from "../bridge/saveNotices";
import type { ListedVault } from "./appStateTypes";
import { boundFolders } from "./boundFolders";
import { detachFolder } from "./folderDetach";
import { noLongerAvailable } from "./listingFollow";
import { announceMoved, findMovedFolder } from "./movedFolders";
import { baseNameOf } from "./folderNames";
import { folderOwnerOf, forgetLastUsed, serverMap, unbindChannel } from "./folderRecords";
import { homeShown, serverOf, userIdOf, type FolderWork } from "./folderWork";
import { knownChannels } from "./knownChannels";

/** A background channel the fleet found out of the account's reach. */
interface LostChannel {
  vaultId: string;
  userId: string;
  path: string;
  name: string | null;
  orgName: string | null;
}

/** The store actions that follow gone folders. */
export interface GoneFolderActions {
  /** The host's `vault-folder-gone` {vault, path}: acts only when it names the channel on screen. */
  followVaultFolderGone(payload: unknown): Promise<void>;
  /** A background folder announced gone (`away`: its disk is not connected). */
  followBackgroundFolderGone(path: string, why: "away" | "missing"): Promise<void>;
  /** Detaches the folder of a background channel the account can no longer reach. */
  detachLostChannel(lost: LostChannel): Promise<void>;
}

export function goneFolderActions(w: FolderWork): GoneFolderActions {
  const { set, get, fleet } = w;
  const following = new Set<string>();

  const boundIdOf = (path: string) => {
    const bound = boundFolders(serverOf(w));
    return Object.keys(bound).find((id) => bound[id] === path) ?? null;
  };

  /** The channel as listed, else as the known-channel list names it, else named after its folder. */
  function channelOf(vaultId: string, path: string): ListedVault {
    const listed = get().vaults.find((v) => v.id === vaultId);
    if (listed !== undefined) return listed;
    const known = knownChannels(serverOf(w), userIdOf(w)).find((k) => k.id === vaultId);
    return {
      id: vaultId,
      orgId: known?.orgId ?? "",
      name: known?.name || baseNameOf(path),
      orgName: known?.orgName ?? "",
      access: "view",
    };
  }

  return {
    async followVaultFolderGone(payload) {
      const { vault: key, path: gonePath } = (payload ?? {}) as { vault?: unknown; path?: unknown };
      const vault = get().vault;
      if (vault === null || (key !== vault.key && gonePath !== vault.path)) return;
      try {
        const path = vault.path;
        w.disableSync();
        get().closeNote();
        get().setVault(null);
        set({ syncEnabled: false, syncStarting: false });
        w.releaseWaiters();
        try {
          forgetVaultSaves("screen");
        } catch (error) {
          console.warn("[vault] couldn't clear a followed vault's save failures", error);
        }
        const vaultId = boundIdOf(path) ?? (typeof vault.serverVaultId === "string" ? vault.serverVaultId : null);
        const orgId = vaultId === null ? "" : channelOf(vaultId, path).orgId;
        if (vaultId === null || orgId === "") {
          notify(`The folder ${homeShown(path)} is no longer there. Nothing was deleted.`, "neutral", { ttl: 0 });
          return;
        }
        await get().setActiveOrganization(orgId, { vaultId });
      } catch (error) {
        console.warn("[vault] couldn't follow the open vault's folder", error);
      }
    },

    async followBackgroundFolderGone(path, why) {
      const server = serverOf(w);
      const vaultId = boundIdOf(path);
      if (vaultId === null || following.has(vaultId) || get().vault?.path === path) return;
      if (serverMap("context.removedHere", server)[vaultId] !== undefined) return;
      following.add(vaultId);
      try {
        const channel = channelOf(vaultId, path);
        const answer = why === "away" ? ({ kind: "away" } as const) : await findMovedFolder(w, channel, path);
        if (answer.kind === "away") {
          notify(
            `${channel.name}'s folder is on a disk that isn't connected. It syncs again when the disk is back.`,
            "neutral",
            { ttl: 0 },
          );
        } else if (answer.kind === "found") {
          if (answer.path !== path) announceMoved(channel.name, path, answer.path);
          fleet.runPass();
        } else {
          notify(
            `${channel.name}'s folder is no longer there: it was at ${homeShown(path)}. If you renamed or moved it, open ${channel.name} and choose it with Find it…; nothing is downloaded or deleted meanwhile.`,
            "neutral",
            { ttl: 0 },
          );
        }
      } catch (error) {
        console.warn("[vault] couldn't follow a moved folder", error);
      } finally {
        following.delete(vaultId);
      }
    },

    async detachLostChannel(lost) {
      const server = serverOf(w);
      const owner = folderOwnerOf(server, lost.vaultId);
      if (owner !== null && owner !== lost.userId) return;
      if (boundFolders(server)[lost.vaultId] !== lost.path || get().vault?.path === lost.path) return;
      const channel = channelOf(lost.vaultId, lost.path);
      unbindChannel(server, lost.vaultId);
      forgetLastUsed(server, lost.vaultId);
      const name = lost.name ?? (channel.name || null);
      const orgName = lost.orgName ?? (channel.orgName || null);
      const detached = await detachFolder(w, {
        path: lost.path,
        vaultId: lost.vaultId,
        vaultName: name ?? "",
        orgId: channel.orgId,
        orgName: orgName ?? "",
        gone: true,
        account: lost.userId,
      });
      if (detached) noLongerAvailable(name, orgName, lost.path);
    },
  };
}

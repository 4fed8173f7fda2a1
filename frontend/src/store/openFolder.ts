/**
 * The folder open in the host as the channel on screen: opening a folder by its path (a channel's
 * folder, or one kept on this computer), taking an opened folder on screen, opening a channel's
 * folder inside its workspace's folder and binding it, and closing it. May call the host's open
 * and close, the folder records, and the store's enableSyncForVault and seedLocalVaultIfEmpty.
 */
import { clearLastVault, openVault, openVaultInRoot } from "../native/commands";
import type { OpenVault } from "./appStateTypes";
import { isBoundFolder } from "./boundFolders";
import { checkCloudSync } from "./cloudKept";
import { baseNameOf } from "./folderNames";
import { readStamp } from "./folderLookups";
import { keptHere } from "./keptHere";
import { bindFolder, rememberLastUsed, serverMap, writeServerMap } from "./folderRecords";
import { messageOf, serverOf, type FolderWork } from "./folderWork";

/** Raised by `openLocalVault` for a folder that is no channel's. */
export class FolderNotLinkedError extends Error {
  constructor() {
    super("This folder isn't linked to a channel, so it can't be opened.");
    this.name = "FolderNotLinkedError";
  }
}

/** Raised by `openLocalVault` when the folder's account must sign in first. */
export class SignInRequiredError extends Error {
  constructor() {
    super("Sign in to open this channel.");
    this.name = "SignInRequiredError";
  }
}

export interface ApplyFolderOptions {
  create?: boolean;
  newFolder?: boolean;
  deferSync?: boolean;
  vaultId?: string | null;
  seedIfEmpty?: boolean;
}

/** The store actions on the folder open in the host. */
export interface OpenFolderActions {
  openLocalVault(path: string): Promise<void>;
  adoptOpenedVault(vault: OpenVault, options?: { resync?: boolean; seed?: boolean }): Promise<void>;
  applyVaultFolder(orgId: string, path: string, options?: ApplyFolderOptions): Promise<OpenVault | null>;
  closeLocalVault(): Promise<void>;
}

/** Builds the open-folder actions over the shared folder work. */
export function openFolderActions(w: FolderWork): OpenFolderActions {
  const { set, get, accounts } = w;

  return {
    async openLocalVault(path) {
      const server = serverOf(w);
      const stamp = await readStamp(path);
      const bound = isBoundFolder(server, path) || Object.values(serverMap("context.orgVaults", server)).includes(path);
      const local = !bound && (await keptHere(path, stamp));
      // Refused, not taken for a folder of no channel, when the host could not be asked.
      if (local === null)
        throw new Error("Couldn't tell whether this folder is a channel kept on this computer. Try again.");
      if (!local) {
        if (!bound && !stamp?.organizationId) throw new FolderNotLinkedError();
        if (get().authStatus !== "signed-in") {
          const owner = stamp?.accountUserId ?? null;
          const account = accounts.accounts().find((a) => a.userId === owner);
          if (account === undefined || account.status !== "unreachable") throw new SignInRequiredError();
        }
      }
      await w.renames.idle();
      if (get().vault !== null) set({ switchingVault: { orgId: stamp?.organizationId ?? "", name: baseNameOf(path) } });
      try {
        w.disableSync();
        let vault: OpenVault;
        try {
          vault = (await openVault(path)) as OpenVault;
        } catch (error) {
          if (messageOf(error) === "Sign in to open this channel.") throw new SignInRequiredError();
          throw error;
        }
        await get().adoptOpenedVault(vault, { resync: !local && get().authStatus === "signed-in", seed: local });
      } finally {
        set({ switchingVault: null });
      }
    },

    async adoptOpenedVault(vault, options = {}) {
      w.disableSync();
      get().closeNote();
      get().setVault(vault);
      set({ offlineNotHere: null, pendingVaultFolder: null, syncStarting: Boolean(options.resync) });
      const still = () => get().vault === vault;
      void readStamp(vault.path).then((stamp) => {
        if (!still()) return;
        const synced = Boolean(stamp?.organizationId);
        set({ openFolderIsSynced: synced });
        if (!synced) w.releaseWaiters();
      });
      void checkCloudSync(w, vault.path);
      await Promise.all([get().refreshTree(), get().refreshTitles()]).catch(() => {});
      if (!still()) return;
      if (options.resync && get().session?.activeOrganizationId) await get().enableSyncForVault();
      else if (options.seed) await get().seedLocalVaultIfEmpty();
      else {
        set({ syncStarting: false });
        w.releaseWaiters();
      }
    },

    async applyVaultFolder(orgId, path, options = {}) {
      const server = serverOf(w);
      w.disableSync();
      const vault = (await openVaultInRoot(path, options.create ?? false, options.newFolder ?? false)) as OpenVault;
      get().closeNote();
      get().setVault(vault);
      set({ syncStarting: true, openFolderIsSynced: true, pendingVaultFolder: null });
      if (options.vaultId) {
        bindFolder(server, options.vaultId, vault.path);
        writeServerMap("context.removedHere", server, { [options.vaultId]: null });
      }
      rememberLastUsed(server, orgId, options.vaultId ?? null);
      if (!options.deferSync) {
        void get()
          .enableSyncForVault({ seedIfEmpty: options.seedIfEmpty })
          .catch((error) => console.warn("[sync] enable failed", error));
      }
      void get()
        .refreshTree()
        .catch((error) => console.warn("[tree] refresh after opening failed", error));
      void get()
        .refreshTitles()
        .catch((error) => console.warn("[titles] refresh after opening failed", error));
      return vault;
    },

    async closeLocalVault() {
      w.disableSync();
      get().closeNote();
      get().setVault(null);
      set({ pendingVaultFolder: null, syncEnabled: false, syncStarting: false });
      w.releaseWaiters();
      await clearLastVault().catch(() => {});
    },
  };
}

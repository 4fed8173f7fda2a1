/**
 * Detaching a folder from its channel: the folder keeps its notes and stops syncing, its config
 * naming the channel it came from and this computer's instance, with a detached-here record (for a
 * channel that is gone, or the one on screen the user stopped syncing). May call the host's detach
 * and config writes, the folder records, and the closing of the channel on screen.
 */
import { detachVaultFolder, getVaultConfig, setVaultConfig } from "../native/commands";
import { setCurrentVaultKey } from "../native/vaultKey";
import { boundFolders } from "./boundFolders";
import { detachedHere, forgetLastUsed, unbindFolder, writeDetachedHere } from "./folderRecords";
import { messageOf, serverOf, userIdOf, type FolderWork } from "./folderWork";
import { readStamp } from "./folderLookups";
import { closeIfOnScreen } from "./screenClose";
import { detachConfig, type DetachRecord } from "../sync/channelPlaces";

/** The detach record this computer writes: always with its own instance id. */
function detachRecordOf(
  w: FolderWork,
  channel: { vaultId: string; vaultName: string; orgId: string; orgName: string },
): DetachRecord & { instance: string } {
  return {
    serverUrl: serverOf(w).replace(/\/+$/, ""),
    organizationId: channel.orgId,
    organizationName: channel.orgName,
    vaultId: channel.vaultId,
    vaultName: channel.vaultName,
    at: new Date().toISOString(),
    instance: crypto.randomUUID(),
  };
}

/** Detaches a folder from its channel: it keeps its notes and stops syncing. Answers whether it did. */
export async function detachFolder(
  w: FolderWork,
  target: {
    path: string;
    vaultId: string;
    vaultName: string;
    orgId: string;
    orgName: string;
    gone: boolean;
    /** The account the lost channel synced as; the signed-in one when not given. */
    account?: string;
  },
): Promise<boolean> {
  await closeIfOnScreen(w, target.path).catch((error) =>
    console.warn("[vault] flush before closing the vault failed", error),
  );
  const record = detachRecordOf(w, target);
  const before = detachedHere();
  if (target.gone) {
    writeDetachedHere([
      ...before.filter((r) => r.path !== target.path),
      {
        server: record.serverUrl,
        vaultId: target.vaultId,
        path: target.path,
        instance: record.instance,
        gone: true,
        account: target.account ?? userIdOf(w),
      },
    ]);
  }
  try {
    await detachVaultFolder(target.path, target.vaultId, record);
    return true;
  } catch (error) {
    console.warn("[vault] couldn't detach a gone vault's folder", error);
    if (target.gone) writeDetachedHere(before);
    return false;
  }
}

/** The store action that stops syncing the channel on screen. */
export interface DetachActions {
  /** Stops syncing the channel on screen; its folder stays with its notes. */
  turnOffSyncForCurrentVault(): Promise<void>;
}

/** Builds the detach action over the shared folder work. */
export function detachActions(w: FolderWork): DetachActions {
  const { set, get, screenSync, fleet } = w;

  return {
    async turnOffSyncForCurrentVault() {
      const vault = get().vault;
      if (vault === null) throw new Error("Open a channel first.");
      const server = serverOf(w);
      const stamp = await readStamp(vault.path);
      const bound = boundFolders(server);
      const vaultId = Object.keys(bound).find((id) => bound[id] === vault.path) ?? stamp?.serverVaultId ?? null;
      const listed = vaultId === null ? undefined : get().vaults.find((v) => v.id === vaultId);
      const orgId = listed?.orgId ?? stamp?.organizationId ?? get().session?.activeOrganizationId ?? null;
      if (vaultId === null || orgId === null)
        throw new Error("This channel is not syncing, so there is nothing to stop.");
      const orgName = listed?.orgName ?? String(get().organizations.find((o) => o.id === orgId)?.name ?? "");
      const record = detachRecordOf(w, { vaultId, vaultName: listed?.name ?? vault.name, orgId, orgName });
      w.disableSync();
      setCurrentVaultKey(null);
      set({ syncEnabled: false, syncStarting: false, syncStatus: "offline", openFolderIsSynced: false });
      w.releaseWaiters();
      await screenSync.registry()?.configWritesSettled();
      await fleet.configWritesSettled();
      if (get().vault !== vault) return;
      setCurrentVaultKey(vault.key);
      const before = detachedHere();
      writeDetachedHere([
        ...before.filter((r) => r.path !== vault.path),
        {
          server: record.serverUrl,
          vaultId,
          path: vault.path,
          instance: record.instance,
          gone: false,
          account: userIdOf(w),
        },
      ]);
      try {
        const text = await getVaultConfig({ epoch: vault.epoch, vault: vault.key });
        // An unreadable record is left as it is: stopping fails and the channel keeps syncing.
        if (text) JSON.parse(text);
        await setVaultConfig(detachConfig(text, record), { epoch: vault.epoch, vault: vault.key });
      } catch (error) {
        writeDetachedHere(before);
        void get()
          .enableSyncForVault()
          .catch((again) => console.warn("[sync] re-enable after a failed stop failed", again));
        throw new Error(`Couldn't stop syncing this channel (${messageOf(error)}). It is still syncing.`, {
          cause: error,
        });
      }
      set({ folderRecordEpoch: get().folderRecordEpoch + 1 });
      unbindFolder(server, vault.path);
      forgetLastUsed(server, vaultId);
      void get().refreshVault();
    },
  };
}

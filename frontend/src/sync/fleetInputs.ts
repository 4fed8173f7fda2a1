/**
 * The fleet's inputs that come from this computer: the bound folders and their owners (local
 * storage, for the current server), each folder's identity record and presence, opening and
 * closing background channels, the stored activity status, the last synced time and the channel
 * reports. The page adds what only it knows: accounts, the channel on screen, sessions and notices.
 */
import { closeBackgroundVault, folderPresence, openBackgroundVault, peekVaultStamp } from "../native/commands";
import { dropAccountListings } from "../native/listingQueue";
import type { FleetInputs } from "./channelFleet";
import type { ChannelSyncReports } from "./channelSyncReports";
import { readActivityStatus, readServerMap, recordSyncedAt, serverAddress } from "./storageKeys";

/** What the page gives on top of this computer's inputs. */
export type PageFleetHooks = Omit<
  FleetInputs,
  | "candidates"
  | "folderAccount"
  | "peekStamp"
  | "folderPresence"
  | "openBackground"
  | "closeBackground"
  | "activityStatus"
  | "publish"
  | "recordSynced"
  | "dropAccountListings"
> & {
  /** The current server address. */
  server(): string;
  /** The account key of a user id, for its stored activity status. */
  accountKeyOf?(userId: string): string | null;
  reports: ChannelSyncReports;
};

const filled = (value: unknown): value is string => typeof value === "string" && value !== "";

/**
 * A folder's identity record as the fleet reads it: null when the folder has none (no channel and
 * no workspace recorded) or when it names another server.
 */
async function fleetStamp(path: string, server: string): Promise<Record<string, unknown> | null> {
  const stamp = (await peekVaultStamp(path)) as Record<string, unknown> | null;
  if (stamp === null || typeof stamp !== "object") return null;
  if (!filled(stamp.organizationId) && !filled(stamp.serverVaultId)) return null;
  if (filled(stamp.server) && serverAddress(stamp.server) !== serverAddress(server)) return null;
  return stamp;
}

/** The fleet's inputs: this computer's from the host and local storage, the rest from `page`. */
export function hostFleetInputs(page: PageFleetHooks): FleetInputs {
  const { server, accountKeyOf, reports, ...rest } = page;
  return {
    ...rest,
    candidates: () =>
      Object.entries(readServerMap("context.vaultFolders", server())).map(([vaultId, path]) => ({ vaultId, path })),
    folderAccount: (vaultId) => readServerMap("context.folderAccount", server())[vaultId] ?? null,
    peekStamp: (path) => fleetStamp(path, server()),
    folderPresence: async (path) => {
      const answer = await folderPresence(path);
      return answer === "missing" || answer === "unknown" ? answer : "present";
    },
    openBackground: async (path) => {
      const opened = (await openBackgroundVault(path)) as { key?: unknown; epoch?: unknown } | null;
      if (opened === null || !filled(opened.key)) throw new Error("the host answered no channel key");
      return { key: opened.key, epoch: opened.epoch };
    },
    closeBackground: async (key) => void (await closeBackgroundVault(key)),
    activityStatus: (userId) => readActivityStatus(accountKeyOf?.(userId) ?? null),
    publish: (states) => reports.setFleet(states),
    recordSynced: (vaultId, at) => recordSyncedAt(server(), vaultId, at),
    dropAccountListings: (userId) => dropAccountListings(userId),
  };
}

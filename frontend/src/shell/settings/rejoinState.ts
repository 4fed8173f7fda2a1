/**
 * The rejoin state of a folder kept on this computer: the detach record its identity record holds
 * and the offer made from it, once someone is signed in.
 */
import type { ListedVault } from "../../store/appStateTypes";
import {
  validDetachRecord,
  rejoinDecision,
  sameServerUrl,
  type DetachRecord,
  type RejoinDecision,
} from "../../sync/channelPlaces";
import type { DetachedHere } from "../../store/folderRecords";

export interface RejoinState {
  detach: DetachRecord | null;
  hasChannelId: boolean;
  lostAccess: boolean;
  /** What turning sync on means, once someone is signed in (`rejoinDecision`). */
  offer: RejoinDecision;
}

const full = (v: unknown): v is string => typeof v === "string" && v !== "";

/**
 * The rejoin state from the folder's identity record (`peek_vault_stamp`'s answer), the listed
 * channels, the server address, whether someone is signed in, the instances known as gone and the
 * detaches recorded on this computer.
 */
export function rejoinStateOf(
  stamp: unknown,
  listing: { vaults: ListedVault[]; serverUrl: string; signedIn: boolean },
  goneInstances: ReadonlySet<string> = new Set(),
  recordedHere: ReadonlySet<string> = new Set(),
): RejoinState {
  const record = (stamp ?? {}) as { detachedFrom?: unknown; serverVaultId?: unknown };
  const detach = validDetachRecord(record.detachedFrom);
  const lostAccess = full(detach?.instance) && goneInstances.has(detach.instance);
  const offer =
    detach !== null && listing.signedIn
      ? rejoinDecision({
          detachedFrom: detach,
          serverUrl: listing.serverUrl,
          // A listing without a name keeps the name the record remembers.
          vaults: listing.vaults.map((v) => ({
            id: v.id,
            name: v.name || detach.vaultName,
            organizationId: v.orgId,
            organizationName: v.orgName || detach.organizationName,
          })),
          detachedHere: recordedHere.has(detach.vaultId),
        })
      : null;
  return { detach, hasChannelId: full(record.serverVaultId), lostAccess, offer };
}

/**
 * From the detached-here records of folder `path` on `server`: the instances whose access was lost
 * (`gone`) and the channels whose detach was made on this computer.
 */
export function rejoinListsOf(
  records: readonly DetachedHere[],
  server: string,
  path: string,
): { gone: Set<string>; recorded: Set<string> } {
  const mine = records.filter((r) => sameServerUrl(r.server, server) && r.path === path);
  return {
    gone: new Set(mine.filter((r) => r.gone && typeof r.instance === "string").map((r) => r.instance)),
    recorded: new Set(mine.filter((r) => !r.gone).map((r) => r.vaultId)),
  };
}

/** The text of an offer made on this computer: when sync stopped, and what rejoining does. */
export function stoppedSyncingText(channel: string, workspace: string, at: string): string {
  const time = Date.parse(at);
  const day = Number.isFinite(time)
    ? ` on ${new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "long", year: "numeric" }).format(time)}`
    : "";
  return `You stopped syncing this folder from ${channel} in ${workspace}${day}. Rejoining sends the edits made here since then, and brings in what others changed meanwhile.`;
}

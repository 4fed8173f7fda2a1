/**
 * The rejoin state of a folder kept on this computer: the detach record its identity record holds
 * and the offer made from it, once someone is signed in.
 */
import type { ListedVault } from "../../store/appState";
import type { DetachRecord } from "../../sync/channelPlaces";
import type { DetachedHere } from "../../store/folderRecords";

type RejoinOffer =
  | {
      kind: "rejoin";
      vaultId: string;
      vaultName: string;
      orgId: string;
      orgName: string;
      detach: DetachRecord;
      recorded: boolean;
    }
  | { kind: "new-vault"; reason: "other-server" | "not-reachable" };

export interface RejoinState {
  detach: DetachRecord | null;
  hasChannelId: boolean;
  lostAccess: boolean;
  offer: RejoinOffer | null;
}

const full = (v: unknown): v is string => typeof v === "string" && v !== "";

/** The valid detach record of `value`, or null. */
function readDetachRecord(value: unknown): DetachRecord | null {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const r = value as Record<string, unknown>;
  if (!full(r.serverUrl) || !full(r.organizationId) || !full(r.vaultId)) return null;
  if (typeof r.organizationName !== "string" || typeof r.vaultName !== "string" || typeof r.at !== "string")
    return null;
  return {
    serverUrl: r.serverUrl,
    organizationId: r.organizationId,
    organizationName: r.organizationName,
    vaultId: r.vaultId,
    vaultName: r.vaultName,
    at: r.at,
    ...(full(r.instance) ? { instance: r.instance } : {}),
  };
}

const sameServer = (a: string, b: string) => a.replace(/\/+$/, "") === b.replace(/\/+$/, "");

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
  const detach = readDetachRecord(record.detachedFrom);
  const lostAccess = detach?.instance !== undefined && goneInstances.has(detach.instance);
  let offer: RejoinOffer | null = null;
  if (detach !== null && listing.signedIn) {
    const listed = listing.vaults.find((v) => v.id === detach.vaultId);
    if (listed !== undefined && sameServer(detach.serverUrl, listing.serverUrl)) {
      offer = {
        kind: "rejoin",
        vaultId: listed.id,
        vaultName: listed.name || detach.vaultName,
        orgId: listed.orgId,
        orgName: listed.orgName || detach.organizationName,
        detach,
        recorded: recordedHere.has(detach.vaultId),
      };
    } else {
      offer = {
        kind: "new-vault",
        reason: sameServer(detach.serverUrl, listing.serverUrl) ? "not-reachable" : "other-server",
      };
    }
  }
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
  const mine = records.filter((r) => sameServer(r.server, server) && r.path === path);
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

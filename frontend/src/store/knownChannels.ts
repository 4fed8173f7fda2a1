/**
 * The known-channel list: the channels an account was last listed, kept on this computer so a
 * workspace can still be shown and opened offline (`context.knownSyncedVaults:{server}|{user id}`,
 * in the workspaces' rail order, glyph icons only). Forgetting an account takes its channels'
 * folders off the recent list and removes its lists.
 */
import { removeRecentVault } from "../native/commands";
import { readJson, readServerMap, serverAddress, writeJson, writeKey } from "../sync/storageKeys";
import { byPlace } from "../sync/channelPlaces";
import type { ListedVault } from "./appStateTypes";

/** A channel as the known-channel list keeps it. */
export interface KnownChannelRecord {
  id: string;
  name: string;
  orgId: string;
  orgName: string;
  icon: { glyph: string; colour: string } | null;
}

interface Workspace {
  id: string;
  name?: unknown;
  position?: unknown;
  joinedAt?: unknown;
}

/** The storage key of an account's list; without a user, the list kept while nobody is active. */
export const knownChannelsKey = (server: string, userId: string | null) =>
  userId === null
    ? `context.knownSyncedVaults:${serverAddress(server)}`
    : `context.knownSyncedVaults:${serverAddress(server)}|${userId}`;

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** The account's known channels; entries without a string id and workspace id are dropped. */
export function knownChannels(server: string, userId: string | null): KnownChannelRecord[] {
  const raw = readJson(knownChannelsKey(server, userId));
  if (!Array.isArray(raw)) return [];
  return raw
    .filter((r): r is Record<string, unknown> => r !== null && typeof r === "object")
    .filter((r) => text(r.id) !== "" && text(r.orgId) !== "")
    .map((r) => ({
      id: text(r.id),
      name: text(r.name),
      orgId: text(r.orgId),
      orgName: text(r.orgName),
      icon: glyph(r.icon),
    }));
}

/** A glyph icon {glyph, colour}; image icons and anything else are kept as none. */
function glyph(icon: unknown): KnownChannelRecord["icon"] {
  if (icon === null || typeof icon !== "object") return null;
  const { glyph: g, colour } = icon as Record<string, unknown>;
  return typeof g === "string" && g !== "" && typeof colour === "string" && colour !== "" ? { glyph: g, colour } : null;
}

/** Each workspace's place in the rail's order. */
function railRank(workspaces: Workspace[]): Map<string, number> {
  const rows = workspaces.map((w) => ({
    org: {
      id: w.id,
      position: typeof w.position === "number" ? w.position : null,
      joinedAt: typeof w.joinedAt === "string" ? w.joinedAt : null,
    },
  }));
  return new Map(byPlace(rows).map((r, i) => [r.org.id, i]));
}

/** Stores the account's known-channel list from a listing, in the workspaces' rail order. */
export function storeKnownChannels(
  server: string,
  userId: string | null,
  vaults: ListedVault[],
  workspaces: Workspace[],
): void {
  const rank = railRank(workspaces);
  const order = (v: ListedVault) => rank.get(v.orgId) ?? rank.size;
  const sorted = vaults
    .map((v, i) => ({ v, i }))
    .sort((a, b) => order(a.v) - order(b.v) || a.i - b.i)
    .map(({ v }) => ({ id: v.id, name: v.name, orgId: v.orgId, orgName: v.orgName, icon: glyph(v.icon) }));
  writeJson(knownChannelsKey(server, userId), sorted);
}

/** Renames one channel in the account's known-channel list. */
export function renameKnownChannel(server: string, userId: string | null, vaultId: string, name: string): void {
  const known = knownChannels(server, userId);
  if (!known.some((k) => k.id === vaultId)) return;
  writeJson(
    knownChannelsKey(server, userId),
    known.map((k) => (k.id === vaultId ? { ...k, name } : k)),
  );
}

/**
 * Forgets what this computer keeps for an account (sign-out and removal): the bound folders of its
 * known channels and the older folders of its workspaces leave the recent list, and its
 * known-channel lists (with the older forms) are removed.
 */
export async function forgetAccountRecords(server: string, userId: string): Promise<void> {
  const known = knownChannels(server, userId);
  const bound = readServerMap("context.vaultFolders", server);
  const older = readServerMap("context.orgVaults", server);
  const paths = new Set<string>();
  for (const channel of known) {
    if (bound[channel.id] !== undefined) paths.add(bound[channel.id]);
    if (older[channel.orgId] !== undefined) paths.add(older[channel.orgId]);
  }
  for (const path of paths)
    await removeRecentVault(path).catch((error) =>
      console.warn("[accounts] couldn't take a folder off the recents", error),
    );
  writeKey(knownChannelsKey(server, userId), null);
  writeKey(`context.knownVaults:${serverAddress(server)}`, null);
  writeKey("context.knownVaults", null);
}

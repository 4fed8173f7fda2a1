/**
 * The channel listing queue: keeps the host's channel estate current with the channels the page
 * holds. One promise chain for the whole page; each step runs after the previous one has settled,
 * whatever its outcome. A step refused with "vault-mismatch" is dropped quietly (the channel changed
 * under it); any other failure is logged and does not stop the queue.
 */
import { dropAccountListings as dropAccount, dropChannelListing, setChannelListing } from "./commands";
import type { ChannelListingNote, ListedChannel } from "./commands";
import { isVaultMismatch, type VaultGuard } from "./guard";

interface ChannelIdentity {
  accountId: string;
  workspace: { id: string; name: string };
  guest: boolean;
  channel: { id: string; name: string; former_names?: string[] };
}

/** A note as its source gives it: either spelling of the path and id keys. */
export interface SourceNote {
  rel_path?: string;
  relPath?: string;
  doc_id?: string;
  docId?: string;
  title?: string | null;
  former_paths?: string[];
}

export type ListingResolver = (channelId: string) => ChannelIdentity | null | undefined;

let tail: Promise<void> = Promise.resolve();
const held = new Map<string, Set<string>>();
const listeners = new Set<() => void>();
let resolver: ListingResolver = () => undefined;

export function setListingResolver(next: ListingResolver): void {
  resolver = next;
}

export function onEstateChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

function tell(): void {
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch (error) {
      console.error("[estate] a listener failed", error);
    }
  }
}

function enqueue(words: string, step: () => Promise<void>): Promise<void> {
  tail = tail.then(step).catch((error) => {
    if (!isVaultMismatch(error)) console.error(`[estate] ${words}`, error);
  });
  return tail;
}

/** The listing record the host keeps for a channel, built from its identity and its notes. */
export function listedChannel(identity: ChannelIdentity, notes: SourceNote[]): ListedChannel {
  const entries: ChannelListingNote[] = [];
  for (const note of notes) {
    const path = note.rel_path ?? note.relPath;
    const id = note.doc_id ?? note.docId;
    if (!path || !id) continue;
    entries.push({ id, path, title: note.title ?? null, former_paths: note.former_paths ?? [] });
  }
  return {
    account_id: identity.accountId,
    workspace_id: identity.workspace.id,
    workspace_name: identity.workspace.name,
    guest: identity.guest,
    channel_id: identity.channel.id,
    channel_name: identity.channel.name,
    former_names: identity.channel.former_names ?? [],
    whole_channel: false,
    notes: entries,
  };
}

export function holdListing(
  channelId: string | null | undefined,
  notes: SourceNote[],
  guard: VaultGuard,
  accountId: string | null | undefined,
): Promise<void> {
  if (!channelId || !accountId || resolver(channelId)?.accountId !== accountId) return tail;
  return enqueue("listing not held", async () => {
    const identity = resolver(channelId);
    if (!identity || identity.accountId !== accountId) return;
    await setChannelListing(listedChannel(identity, notes), guard);
    let set = held.get(accountId);
    if (set === undefined) held.set(accountId, (set = new Set()));
    set.add(channelId);
    tell();
  });
}

export function dropListing(channelId: string): Promise<void> {
  return enqueue("listing not dropped", async () => {
    for (const [accountId, set] of held) {
      if (!set.delete(channelId)) continue;
      await dropChannelListing(accountId, channelId);
      tell();
    }
  });
}

export function dropAccountListings(accountId: string): Promise<void> {
  return enqueue("listings not dropped", async () => {
    held.delete(accountId);
    await dropAccount(accountId);
  });
}

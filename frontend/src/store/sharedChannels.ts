/**
 * Channels newly shared with the user: after a listing refresh, the channels listed now that were
 * not before, leaving out those made here and those of a workspace being joined, are announced
 * with a sticky notice each (or one for more than three), each offering to download the channel.
 */
import type { AppState, ListedVault } from "./appState";
import { notify } from "../bridge/notices";
import { errorText } from "./serverScope";
import type { JoinGuard } from "./invitations";

export interface SharedChannelActions {
  /** Announces the channels of `after` that `before` lacked; `madeHere` are ids of channels made on this computer. */
  announceSharedChannels(before: ListedVault[], after: ListedVault[], madeHere?: ReadonlySet<string>): void;
}

export interface SharedChannelContext {
  get(): AppState & { downloadVault?(vaultId: string): Promise<void> };
  joins: JoinGuard & { joining(orgId: string): boolean };
}

export const manyShared = (n: number) => `${n} channels are now shared with you. They are in the channel column.`;
export const oneShared = (channel: string, workspace?: string | null) =>
  workspace ? `${channel} in ${workspace} is now shared with you.` : `${channel} is now shared with you.`;

/** The channels of `after` that are news: not in `before`, not made here, not in a workspace being joined. */
function newlyShared(
  before: ListedVault[],
  after: ListedVault[],
  madeHere: ReadonlySet<string>,
  joining: (orgId: string) => boolean,
): ListedVault[] {
  const known = new Set(before.map((v) => v.id));
  return after.filter((v) => !known.has(v.id) && !madeHere.has(v.id) && !joining(v.orgId));
}

/** A guard that sets aside the workspaces held when a join began; any other workspace is being joined. */
export function joinGuard(): JoinGuard & { joining(orgId: string): boolean } {
  let held: Set<string> | null = null;
  return {
    hold: (orgIds) => void (held = new Set(orgIds)),
    release: () => void (held = null),
    joining: (orgId) => held !== null && !held.has(orgId),
  };
}

export function sharedChannelActions(ctx: SharedChannelContext): SharedChannelActions {
  const { get, joins } = ctx;
  return {
    announceSharedChannels(before, after, madeHere = new Set()) {
      try {
        const news = newlyShared(before, after, madeHere, (orgId) => joins.joining(orgId));
        if (news.length > 3) {
          notify(manyShared(news.length), "accent", { ttl: 0 });
          return;
        }
        for (const channel of news) {
          const workspace = get().organizations.find((o) => o.id === channel.orgId)?.name ?? channel.orgName;
          notify(oneShared(channel.name, workspace), "accent", {
            ttl: 0,
            action: {
              label: "Download",
              run: () =>
                void get()
                  .downloadVault?.(channel.id)
                  ?.catch((error: unknown) => notify(errorText(error), "error")),
            },
          });
        }
      } catch (error) {
        console.warn("[vault] couldn't offer the channel that was shared", error);
      }
    },
  };
}

/**
 * Channels newly shared with the user: after a listing refresh, the channels listed now that were
 * not before, leaving out those made here and those of a workspace being joined, are announced
 * with a sticky notice each (or one for more than three), each offering to download the channel.
 *
 * The checks for them: `checkForSharedVaults` is a listing refresh that announces what is new;
 * `requestSharedVaultCheck` runs one at once when nothing is being refreshed or switched, else
 * once the last refresh ends (so many requests during a refresh run one check after it).
 * `refreshAccount` reads another signed-in account's workspaces and channels again.
 */
import type { AppState, ListedVault } from "./appStateTypes";
import { notify } from "../bridge/notices";
import { listOrganizations, listVaults } from "../server/endpoints";
import { errorText } from "./serverScope";
import { boundFolders } from "./boundFolders";
import { storeKnownChannels } from "./knownChannels";
import type { JoinGuard } from "./invitations";
import { listedVaultsOf } from "./workspaceListings";
import type { AccountManager } from "./syncParts";

export interface SharedChannelActions {
  /** Announces the channels of `after` that `before` lacked; `madeHere` are ids of channels made on this computer. */
  announceSharedChannels(before: ListedVault[], after: ListedVault[], madeHere?: ReadonlySet<string>): void;
  /** The listing refresh, counted so that checks wait for it; `announceNew` announces newly shared channels. */
  refreshVault(options?: Record<string, unknown>): Promise<void>;
  /** A listing refresh in the background that announces newly shared channels. */
  checkForSharedVaults(): Promise<void>;
  /** Checks for shared channels now, or after the refreshes under way. */
  requestSharedVaultCheck(): Promise<void>;
  /** The account on screen asks for a check; another one has its workspaces and channels read again. */
  refreshAccount(key: string): Promise<void>;
}

export interface SharedChannelContext {
  get(): AppState & { downloadVault?(vaultId: string): Promise<void> };
  joins: JoinGuard & { joining(orgId: string): boolean };
  /** The store's own listing refresh, which these actions count. */
  refresh?(options?: Record<string, unknown>): Promise<void>;
  accounts?: Pick<AccountManager, "accounts" | "activeKey">;
}

/** A check asked for while a switch is under way waits this long after the last refresh. */
const AFTER_SWITCH_MS = 1000;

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
  let inFlight = 0;
  let wanted = false;
  let checking = false;
  /** The account whose listing a refresh last finished: only a list read for the same account is compared. */
  let listedFor: string | null = null;
  /** The latest refresh that announces: one overtaken by a later such refresh leaves the news to it. */
  let announcing = 0;
  const activeKey = () => ctx.accounts?.activeKey() ?? null;

  const refreshVault = async (options: Record<string, unknown> = {}) => {
    inFlight += 1;
    const comparable = listedFor !== null && listedFor === activeKey();
    const before = get().vaults;
    const turn = options.announceNew === true ? ++announcing : 0;
    try {
      await ctx.refresh?.(options);
      listedFor = activeKey();
      const after = get().vaults;
      if (turn !== 0 && turn === announcing && comparable && after !== before)
        actions.announceSharedChannels(before, after, new Set(Object.keys(boundFolders(get().serverUrl))));
    } finally {
      inFlight -= 1;
      if (inFlight === 0 && wanted) {
        wanted = false;
        if (get().switchingVault !== null) setTimeout(() => void actions.requestSharedVaultCheck(), AFTER_SWITCH_MS);
        else void actions.requestSharedVaultCheck();
      }
    }
  };

  const actions: SharedChannelActions = {
    refreshVault,
    async checkForSharedVaults() {
      checking = true;
      try {
        await refreshVault({ rosterInBackground: true, announceNew: true });
      } finally {
        checking = false;
      }
    },
    async requestSharedVaultCheck() {
      if (get().authStatus !== "signed-in") return;
      if (inFlight > 0 || checking || get().switchingVault !== null) {
        wanted = true;
        if (inFlight === 0 && !checking)
          setTimeout(() => {
            if (!wanted) return;
            wanted = false;
            void actions.requestSharedVaultCheck();
          }, AFTER_SWITCH_MS);
        return;
      }
      await actions.checkForSharedVaults();
    },
    async refreshAccount(key) {
      if (key === activeKey()) return actions.requestSharedVaultCheck();
      const account = ctx.accounts?.accounts().find((a) => a.key === key);
      if (account === undefined || account.status !== "signed-in") return;
      const [orgs, listing] = await Promise.all([listOrganizations(account.client), listVaults(account.client)]);
      const workspaces = orgs as AppState["organizations"];
      storeKnownChannels(account.serverUrl, account.userId, listedVaultsOf(listing, workspaces), workspaces);
    },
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
  return actions;
}

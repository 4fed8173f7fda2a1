/**
 * The workspaces and channels listed for the user: reading them (a failed read keeps the old list),
 * keeping them with the account and as the channels known here, and what a new listing brings (the
 * older folders folded in, folders following renamed channels, channels that left, the record
 * sweeps, the workspace folder rename offer), then the roster. A refresh takes a new number; a step
 * after an await stops when a newer refresh began. May call the server's lists, the folder modules
 * named above, and the store's refreshRoster.
 */
import { listOrganizations, listVaults as listVaultsStrict } from "../server/endpoints";
import { ApiError, isNetworkError, type ServerClient } from "../server/serverClient";
import type { AppState, ListedVault } from "./appStateTypes";
import { messageOf, serverOf, userIdOf, type FolderWork } from "./folderWork";
import { storeKnownChannels } from "./knownChannels";
import { followListing } from "./listingFollow";
import { foldOlderFolders } from "./olderFolders";
import { sweepRecords } from "./recordSweeps";
import { offerWorkspaceFolderRename } from "./workspaceFolderRename";

/** The server's channel list as the store keeps it: ids and names as text, with the workspace's name. */
export function listedVaultsOf(listing: Record<string, unknown>[], organizations: Record<string, unknown>[]) {
  const orgName = (id: string) => String(organizations.find((o) => o.id === id)?.name ?? "");
  return listing.map((v) => {
    const orgId = String(v.organizationId ?? v.orgId ?? "");
    return { ...v, id: String(v.id), name: String(v.name ?? ""), orgId, orgName: orgName(orgId) } as ListedVault;
  });
}

/** The store action that refreshes the listings. */
export interface ListingActions {
  /** Refreshes the workspaces and channels listed for the user (a failed read keeps the old list). */
  refreshVault(options?: Record<string, unknown>): Promise<void>;
}

/** Builds the listing action over the shared folder work. */
export function listingActions(w: FolderWork): ListingActions {
  const { set, get, accounts } = w;
  let refreshes = 0;

  /**
   * A failed read of the workspaces: the sign-in's error, except for a check for new channels that
   * the server could not answer (out of reach, or failing itself), which only logs.
   */
  function workspacesUnread(error: unknown, announceNew: boolean): null {
    const serverSide =
      isNetworkError(error) || (error instanceof ApiError && (error.status === 0 || error.status >= 500));
    if (announceNew && serverSide) console.warn("[vault] live vault check failed", error);
    else set({ authError: messageOf(error) });
    return null;
  }

  /** A listing refresh's own steps: the workspaces and channels, then what a new listing brings. */
  async function listings(client: ServerClient, user: string, turn: number, announceNew: boolean): Promise<void> {
    const [orgs, listing] = await Promise.all([
      listOrganizations(client).catch((error: unknown) => workspacesUnread(error, announceNew)),
      listVaultsStrict(client).catch((error) => {
        console.warn("[vault] vault list refresh failed", error);
        return null;
      }),
    ]);
    if (turn !== refreshes) return;
    const organizations = orgs ?? get().organizations;
    if (orgs !== null) {
      // The account keeps its workspaces, which the accounts settings and other accounts' lists read.
      const key = accounts.activeKey();
      if (key !== null) accounts.rememberOrganisations(key, orgs);
      set({ organizations: orgs as AppState["organizations"], accounts: accounts.accounts() });
    }
    if (listing === null) return;
    const vaults = listedVaultsOf(listing, organizations);
    const before = get().vaults;
    set({ vaults });
    storeKnownChannels(serverOf(w), user, vaults, get().organizations);
    await foldOlderFolders(serverOf(w), vaults);
    if (turn !== refreshes) return;
    await followListing(w, before, vaults);
    if (turn === refreshes) await sweepRecords(w, () => turn === refreshes);
    if (turn === refreshes) await offerWorkspaceFolderRename(w);
  }

  return {
    async refreshVault(options = {}) {
      const client = accounts.activeAccount()?.client;
      const user = userIdOf(w);
      if (client === undefined || user === null) return;
      const turn = ++refreshes;
      await listings(client, user, turn, options.announceNew === true);
      if (turn !== refreshes) return;
      // Members, the workspace's pending invitations and the user's own, together.
      const roster = get()
        .refreshRoster()
        .catch((error) => console.warn("[vault] roster refresh failed", error));
      if (options.rosterInBackground !== true) await roster;
    },
  };
}

/**
 * Which channel a workspace opens on: the one asked for (a placeholder when it is not listed),
 * else the last used, one with a folder here, or the first listed that no other account holds;
 * and whether a guest can see any channel in the workspace. Reads the listing, the folder records
 * and the server's list of the workspace's channels; changes nothing.
 */
import { listOrganisationVaults } from "../server/endpoints";
import { ApiError } from "../server/serverClient";
import { folderFinding, type Channel } from "./channelFolderFinding";
import { serverMap } from "./folderRecords";
import { clientOf, serverOf, userIdOf, type FolderWork } from "./folderWork";
import { knownChannels } from "./knownChannels";

/** The choice of a workspace's channel, over the folder work. */
export function channelChoice(w: FolderWork) {
  const { get } = w;
  const { folderOfChannel, heldByOther } = folderFinding(w);

  const orgNameOf = (orgId: string) =>
    get().organizations.find((o) => o.id === orgId)?.name ?? get().vaults.find((v) => v.orgId === orgId)?.orgName;
  const isGuest = (orgId: string) => get().organizations.find((o) => o.id === orgId)?.role === "guest";

  /** The channel a workspace opens on, as `setActiveOrganization` chooses it. */
  function chooseChannel(orgId: string, vaultId?: string | null): Channel | null {
    const listed = get().vaults.filter((v) => v.orgId === orgId);
    if (vaultId) {
      const found = get().vaults.find((v) => v.id === vaultId);
      if (found !== undefined) return found;
      const orgName = orgNameOf(orgId) ?? "";
      const known = knownChannels(serverOf(w), userIdOf(w)).find((k) => k.id === vaultId)?.name;
      return { id: vaultId, orgId, name: known || orgName || "channel", orgName, access: "view", canManage: false };
    }
    const mine = listed.filter((v) => heldByOther(v) === null);
    const server = serverOf(w);
    const remembered = serverMap("context.lastVaultByOrg", server)[orgId];
    const last = localStorage.getItem("context.lastVaultId");
    return (
      mine.find((v) => v.id === remembered) ??
      mine.find((v) => v.id === last) ??
      mine.find((v) => folderOfChannel(v) !== null) ??
      mine[0] ??
      listed[0] ??
      null
    );
  }

  /**
   * Whether the user can see channels in a workspace: `yes` when one is listed for the user or the
   * workspace has none, `no` when it has channels but none for the user (or refuses), else `unknown`.
   */
  async function canSeeChannels(orgId: string): Promise<"yes" | "no" | "unknown"> {
    if (get().vaults.some((v) => v.orgId === orgId)) return "yes";
    try {
      return (await listOrganisationVaults(clientOf(w), orgId)).length === 0 ? "yes" : "no";
    } catch (error) {
      return error instanceof ApiError && error.status === 403 ? "no" : "unknown";
    }
  }

  return { orgNameOf, isGuest, chooseChannel, canSeeChannels };
}

/**
 * Opening a workspace by its account: another account's is a switch of account, the signed-in
 * one's a workspace switch. Signed out or offline, a folder kept here for an unreachable account
 * opens; offline with none, the offline page names a workspace that can open instead; else the
 * workspace waits for the sign-in. May call the folder records and stamps, and the store's
 * switchAccount, setActiveOrganization, openLocalVault and setAuthPrompt.
 */
import { folderExists } from "../native/commands";
import { boundFolders } from "./boundFolders";
import { channelChoice } from "./channelChoice";
import { readStamp } from "./folderLookups";
import { folderOwnerOf, serverMap } from "./folderRecords";
import { serverOf, type FolderWork } from "./folderWork";
import { knownChannels } from "./knownChannels";
import type { OfflineNotHere } from "./flowPromptTypes";
import { closeOnScreen } from "./screenClose";

/** The store actions that open a workspace by its account. */
export interface AccountOpeningActions {
  openOrganisation(orgId: string, accountKey?: string | null): Promise<void>;
  leaveOfflineNotHere(orgId?: string | null): Promise<void>;
}

/** Builds the account opening actions over the shared folder work. */
export function accountOpeningActions(w: FolderWork): AccountOpeningActions {
  const { set, get, accounts } = w;
  const { orgNameOf } = channelChoice(w);

  return {
    async openOrganisation(orgId, accountKey) {
      if (accountKey && accountKey !== accounts.activeKey()) return get().switchAccount(accountKey, { orgId });
      if (get().authStatus === "signed-in") return get().setActiveOrganization(orgId);
      const server = serverOf(w);
      const unreachable = new Set(
        accounts
          .accounts()
          .filter((a) => a.status === "unreachable")
          .map((a) => a.userId),
      );
      // The channels known here for the unreachable accounts, and the bound folders recorded for a workspace.
      const known = [...unreachable, null].flatMap((user) => knownChannels(server, user));
      const usable = async (orgOf: string) => {
        const remembered = serverMap("context.lastVaultByOrg", server)[orgOf];
        const bound = boundFolders(server);
        const knownHere = new Set(known.filter((k) => k.orgId === orgOf).map((k) => k.id));
        const ids = [...new Set([...knownHere, ...Object.keys(bound)])].sort((a, b) =>
          a === remembered ? -1 : b === remembered ? 1 : 0,
        );
        for (const id of ids) {
          if (bound[id] === undefined) continue;
          const stamp = await readStamp(bound[id]);
          const owner = folderOwnerOf(server, id) ?? stamp?.accountUserId ?? null;
          if (!knownHere.has(id) && stamp?.organizationId !== orgOf) continue;
          if (owner === null || !unreachable.has(owner)) continue;
          if ((await folderExists(bound[id]).catch(() => false)) === true) return bound[id];
        }
        return null;
      };
      const path = await usable(orgId);
      if (path !== null) return get().openLocalVault(path);
      if (get().authStatus === "offline") {
        closeOnScreen(w);
        const workspaces = new Map<string, string>();
        for (const org of get().organizations) workspaces.set(org.id, org.name);
        for (const k of known) if (!workspaces.has(k.orgId)) workspaces.set(k.orgId, k.orgName);
        let backTo: OfflineNotHere["backTo"] = null;
        for (const [id, name] of workspaces) {
          if (id !== orgId && (await usable(id)) !== null) {
            backTo = { orgId: id, orgName: name };
            break;
          }
        }
        const orgName = known.find((k) => k.orgId === orgId)?.orgName || orgNameOf(orgId) || "This workspace";
        set({ offlineNotHere: { orgId, orgName, backTo } });
        return;
      }
      localStorage.setItem("context.pendingOrg", orgId);
      if (get().vault !== null) get().setAuthPrompt("sign-in");
    },

    async leaveOfflineNotHere(orgId) {
      set({ offlineNotHere: null });
      if (orgId) await get().openOrganisation(orgId);
    },
  };
}

/**
 * Opening a row of the start screen: the decision, then the store action it calls. The opening
 * actions of a workspace's channel are given by the store (`downloadVault`, `setActiveOrganization`);
 * where the store has none yet the row answers why it cannot open.
 */
import type { AuthStatus } from "../../store/appStateTypes";
import { ownerSwitchKey } from "../../sync/channelPlaces";
import { openDecision, type PickerRow } from "./pickerRows";

export interface RowOpeners {
  authStatus(): AuthStatus;
  /** The workspace ids of the signed-in account. */
  workspaceIds(): string[];
  openLocalVault(path: string): Promise<void>;
  /** The user id of the account that owns the channel's folder here, or null when none is recorded. */
  folderOwner(vaultId: string): string | null;
  /** The user id of the account on screen, or null. */
  onScreenUser(): string | null;
  /** The accounts held on this computer. */
  heldAccounts(): { userId: string; key: string }[];
  /** Opens the workspace as the held account `accountKey`. */
  openOrganisation(orgId: string, accountKey: string): Promise<void>;
  downloadVault?(vaultId: string): Promise<void>;
  setActiveOrganization?(orgId: string, options: { vaultId: string }): Promise<void>;
  signOut(): Promise<void>;
  setPendingTarget(target: { orgId: string; vaultId: string } | null): void;
  /** Resolves after `ms`; the wait for a sign-in state polls with it. */
  pause(ms: number): Promise<void>;
}

/** What the row's opening left to say: an error line, or nothing. */
export type OpenOutcome = { error: string | null };

const NOT_YET = "Opening a workspace's channel is not available yet.";

/** Opens the row as its decision says. */
export async function openRow(row: PickerRow, openers: RowOpeners): Promise<OpenOutcome> {
  let auth = openers.authStatus();
  for (let waited = 0; openDecision(row, auth) === "wait-for-auth" && waited < 4000; waited += 120) {
    await openers.pause(120);
    auth = openers.authStatus();
  }
  const decision = openDecision(row, auth);
  const target = row.orgId !== null && row.vaultId !== null ? { orgId: row.orgId, vaultId: row.vaultId } : null;
  switch (decision) {
    case "sign-in-first":
      openers.setPendingTarget(target);
      return { error: null };
    case "open-folder": {
      if (row.path === null) return { error: null };
      // A folder another account owns opens as that account when it is held here, else not at all.
      const key = ownerSwitchKey({
        owner: row.vaultId === null ? null : openers.folderOwner(row.vaultId),
        onScreen: openers.onScreenUser(),
        held: openers.heldAccounts(),
      });
      if (key === null) await openers.openLocalVault(row.path);
      else if (key !== false && row.orgId !== null) await openers.openOrganisation(row.orgId, key);
      return { error: null };
    }
    case "switch-to-vault": {
      if (row.kind === "remote" && row.path === null) {
        if (openers.downloadVault === undefined) return { error: NOT_YET };
        await openers.downloadVault(row.vaultId);
        return { error: null };
      }
      if (row.orgId !== null && !openers.workspaceIds().includes(row.orgId)) {
        await openers.signOut();
        openers.setPendingTarget(target);
        return { error: `"${row.name}" was synced under a different account. Sign in with that account to open it.` };
      }
      if (openers.setActiveOrganization !== undefined && row.orgId !== null && row.vaultId !== null) {
        await openers.setActiveOrganization(row.orgId, { vaultId: row.vaultId });
      } else if (row.path !== null) await openers.openLocalVault(row.path);
      return { error: null };
    }
    default:
      return { error: null };
  }
}

/**
 * Opening a workspace and its channel, assembled: the store's opening actions are those of the
 * listings (workspaceListings), the workspace switch (workspaceSwitch), opening by account
 * (accountOpening), turning sync on (syncStart), the folder open in the host (openFolder), the
 * folder's owner (folderOwner) and the connect-AI offer (connectAiPrompt). Owns nothing else; may
 * call only those modules.
 */
import { accountOpeningActions, type AccountOpeningActions } from "./accountOpening";
import { connectAiActions, type ConnectAiActions } from "./connectAiPrompt";
import { folderOwnerActions, type FolderOwnerActions } from "./folderOwner";
import type { FolderWork } from "./folderWork";
import { openFolderActions, type OpenFolderActions } from "./openFolder";
import { syncStartActions, type SyncStartActions } from "./syncStart";
import { listingActions, type ListingActions } from "./workspaceListings";
import { switchActions, type SwitchActions } from "./workspaceSwitch";

/** The store actions that open workspaces and channels. */
export type OpeningActions = ListingActions &
  SwitchActions &
  AccountOpeningActions &
  SyncStartActions &
  OpenFolderActions &
  FolderOwnerActions &
  ConnectAiActions;

export function openingActions(w: FolderWork): OpeningActions {
  return {
    ...listingActions(w),
    ...switchActions(w),
    ...accountOpeningActions(w),
    ...syncStartActions(w),
    ...openFolderActions(w),
    ...folderOwnerActions(w),
    ...connectAiActions(w),
  };
}

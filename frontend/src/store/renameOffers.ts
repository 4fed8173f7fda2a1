/**
 * The offers to rename a folder after its channel's or its workspace's new name, as the state holds
 * them. Types only; imports nothing.
 */
/** The offer to rename a channel's folder after its new name. */
export interface FolderRenameOffer {
  vaultId: string;
  vaultName: string;
  path: string;
  target: string;
  from: string;
  to: string;
  /** `proper` for an offer to replace a folder named in the channel's address form. */
  kind?: "proper";
}

/** The offer to rename a workspace's folder after its new name. */
export interface WorkspaceRenameOffer {
  orgId: string;
  accountUserId: string;
  oldName: string;
  newName: string;
  path: string;
  from: string;
  to: string;
  refused: string | null;
}
